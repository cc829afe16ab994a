/*
 * Shows the store's record paths as numbered rows and adds or deletes one path at a time. The
 * store holds the only real state: after a change the rows are rebuilt from it, and then the paths
 * are handed on to the record storage. A row carries nothing but text, and its path text is the
 * key by which a deletion finds the stored path.
 */
#include "server/ui/RecordPathDlg.h"

#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cstdio>

namespace server {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CRecordPathDlg::CRecordPathDlg(CDataManager& store, QWidget* parent) : QDialog(parent), store_(store) {
    setFixedSize(560, 290);
    list_ = Bind(kIdList, new QTreeWidget(this));
    list_->setGeometry(10, 10, 540, 230);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(2);
    // Without stretching, the path column keeps its 500 pixels, so both columns (530) fit the 540
    // pixel list.
    list_->header()->setStretchLastSection(false);
    list_->setColumnWidth(0, 30);
    list_->setColumnWidth(1, 500);
    list_->setStyleSheet(QString("QTreeView::item { height: %1px; }").arg(kRowHeight));
    auto* add = Bind(kIdAdd, new QPushButton(this));
    auto* remove = Bind(kIdDelete, new QPushButton(this));
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    add->setGeometry(10, 250, 100, 28);
    remove->setGeometry(120, 250, 100, 28);
    ok->setGeometry(340, 250, 100, 28);
    cancel->setGeometry(450, 250, 100, 28);
    ok->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { OnAddPath(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeletePath(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    FillList();
    setWindowTitle(Q(LoadLangString(kStringTitle)));
    list_->setHeaderLabels({Q(LoadLangString(kStringId)), Q(LoadLangString(kStringPath))});
    add->setText(Q(LoadLangString(kStringAdd)));
    remove->setText(Q(LoadLangString(kStringDelete)));
    ok->setText(Q(LoadLangString(130)));
    cancel->setText(Q(LoadLangString(131)));
}

void CRecordPathDlg::FillList() {
    list_->clear();
    int number = 1;
    for (const std::string& path : store_.Records().RecordPaths()) {
        char text[16];
        // The number is only the position, counted afresh on each fill: after 002 is deleted, the
        // old 003 shows as 002.
        std::snprintf(text, sizeof text, "%03d", number++);
        list_->addTopLevelItem(new QTreeWidgetItem({QString(text), Q(path)}));
    }
}

// Compares the device numbers of the two file systems. stat follows symbolic links, so a link is
// judged by the folder it points to. If either call fails the answer is false, and OnAddPath goes
// on without asking.
bool CRecordPathDlg::IsOnSystemDisk(const std::string& folder) {
    struct stat root{};
    struct stat chosen{};
    if (::stat("/", &root) != 0 || ::stat(folder.c_str(), &chosen) != 0) return false;
    return root.st_dev == chosen.st_dev;
}

void CRecordPathDlg::OnAddPath() {
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::Folder;
    request.caption = LoadLangString(kStringAdd);
    const std::string path = platform::ShowChooser(this, request);
    // An empty path ends here, before anything is asked or stored.
    if (path.empty()) return;
    // On a machine of one disk every folder is on the system disk: ask
    // rather than refuse, or no record path could ever be set.
    if (IsOnSystemDisk(path) &&
        platform::ShowMessageBox(this,
                                 LoadLangString(kStringSystemDisk) + "\n" + LoadLangString(kStringRecordOnSystemDisk),
                                 "", platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return;
    if (!store_.Records().AddRecordPath(path)) return;  // a duplicate: the store says so
    // Reached only when the store took the path, so a refused one leaves both the rows and the
    // storage as they were.
    FillList();
    store_.HandRecordPathsToStorage();
}

void CRecordPathDlg::OnDeletePath() {
    QTreeWidgetItem* selected = list_->currentItem();
    // The current item can stay current after it is deselected, so both are tested; otherwise a
    // row not shown as selected could be deleted.
    if (!selected || !selected->isSelected()) return;
    // Column 1 must hold the stored path unchanged for this to match. It is read before FillList,
    // which destroys the row.
    store_.Records().DeleteRecordPath(selected->text(1).toStdString());
    FillList();
    store_.HandRecordPathsToStorage();
}

}  // namespace server
