// The file and folder chooser: a hook answers and sees the request; the real
// chooser returns what was picked and nothing when cancelled.

#include "platform/qt/ChooserService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

using namespace platform;

class ChooserTest : public ::testing::Test {
  protected:
    // The hook outlives a single test unless cleared. A leftover one would answer in place of the
    // real dialog and would still refer to locals of the finished test.
    void TearDown() override { SetChooserHook({}); }

    // Shows a real chooser and, once it is up, hands it to `act` (which must
    // close it).
    static std::string ShowAndAct(const ChooserRequest& request, const std::function<void(QFileDialog&)>& act) {
        bool acted = false;
        std::function<void()> poll;
        // The lambda refers to itself and to locals by reference, which works because this frame
        // stays alive while ShowChooser blocks.
        poll = [&] {
            // The result is null both before a modal window is up and when the one that is up is
            // no QFileDialog; either way it looks again after 5 ms.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(5, poll);
                return;
            }
            acted = true;
            act(*dialog);
        };
        // Queued before the blocking call below, so that the dialog's own event loop runs it;
        // nothing after ShowChooser could reach the open dialog.
        QTimer::singleShot(0, poll);
        const std::string answer = ShowChooser(nullptr, request);
        // Tells a cancelled dialog from one that never appeared, since both could give an empty
        // answer.
        EXPECT_TRUE(acted);
        return answer;
    }
};

TEST_F(ChooserTest, HookAnswersAndSeesEachRequest) {
    std::vector<ChooserRequest> seen;
    SetChooserHook([&](const ChooserRequest& r) {
        seen.push_back(r);
        // Only folder requests get a path, so the second call shows that an empty answer from the
        // hook comes back as it is.
        return r.kind == ChooserKind::Folder ? std::string("/srv/rec") : std::string();
    });
    EXPECT_EQ(ShowChooser(nullptr, {ChooserKind::Folder, "Record path", "/tmp", ""}), "/srv/rec");
    EXPECT_EQ(ShowChooser(nullptr, {ChooserKind::OpenFile, "Map", "", "Pictures (*.bmp *.jpg)"}), "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Record path");
    EXPECT_EQ(seen[0].start, "/tmp");
    EXPECT_EQ(seen[1].kind, ChooserKind::OpenFile);
    EXPECT_EQ(seen[1].filter, "Pictures (*.bmp *.jpg)");
}

TEST_F(ChooserTest, RealChooserReturnsThePickOrNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("records")));
    const std::string records = dir.filePath(QStringLiteral("records")).toStdString();

    const ChooserRequest folder{ChooserKind::Folder, "Record path", dir.path().toStdString(), ""};
    EXPECT_EQ(ShowAndAct(folder,
                         [&](QFileDialog& d) {
                             EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
                             d.selectFile(QString::fromStdString(records));
                             // The call goes through the base class because accept() is protected
                             // in QFileDialog; being virtual, it still runs the file dialog's own
                             // version.
                             static_cast<QDialog&>(d).accept();  // QFileDialog hides it
                         }),
              records);

    // The target is never created in the new directory, so accepting it raises no question about
    // overwriting.
    const ChooserRequest save{ChooserKind::SaveFile, "Snapshot", dir.path().toStdString(), "Pictures (*.bmp)"};
    const std::string target = dir.filePath(QStringLiteral("shot.bmp")).toStdString();
    EXPECT_EQ(ShowAndAct(save,
                         [&](QFileDialog& d) {
                             EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
                             d.selectFile(QString::fromStdString(target));
                             static_cast<QDialog&>(d).accept();  // QFileDialog hides it
                         }),
              target);

    EXPECT_EQ(ShowAndAct(save, [](QFileDialog& d) { d.reject(); }), "") << "cancel answers nothing";
}

}  // namespace

int main(int argc, char** argv) {
    // Replaces any platform set in the environment, and has to run before QApplication is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
