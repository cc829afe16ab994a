// The grid list: its widget-free rules (editor and drop-down entries, colour
// records, tooltip ids, the cell under a point), and the widget's in-place
// editors, password cells and colours, driven with mouse and keys. A picture
// of a filled grid is kept as grid_list_widget.png.

#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/PasswordHasher.h"
#include "server/ui/GridListCtrl.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace server;

namespace {

using Rules = CGridCellRules;

TEST(GridRules, ToolIdsAndTooltipCut) {
    EXPECT_EQ(Rules::ToolId(0, 0), 1u);
    EXPECT_EQ(Rules::ToolId(2, 5), 2054u);
    EXPECT_EQ(Rules::ToolId(1, 1024 + 3), 1024u + 3 + 1) << "the column is masked to ten bits";
    int row = -1, column = -1;
    EXPECT_FALSE(Rules::CellOfToolId(0, row, column)) << "id 0 names no cell";
    ASSERT_TRUE(Rules::CellOfToolId(2054, row, column));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 5);
    // 78 ASCII bytes then a two-byte character: the character does not fit in 79.
    const std::string long_text = std::string(78, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(Rules::ToolTipText(long_text), std::string(78, 'a'));
    EXPECT_EQ(Rules::ToolTipText(std::string(79, 'b') + "c"), std::string(79, 'b'));
    EXPECT_EQ(Rules::ToolTipText("short"), "short");
}

TEST(GridRules, EditorEntriesWildcardsAndExactStyles) {
    Rules rules;
    rules.SetCellStyle(-1, 4, 0x20);  // column 4 of every row, a password style
    rules.SetCellStyle(2, 1, 0x1);
    rules.SetCellStyle(2, 1, 0x2);  // a later entry for the same cell stays behind
    struct {
        int row, column;
        bool editable;
    } cases[] = {
        {7, 4, true},    // entry row -1 matches any row
        {2, 1, true},    {2, 2, false},  {3, 1, false},
        {-1, 4, true},   // queried row -1 and the entry's column
        {-1, -1, true},  // both -1: any entry
        {-1, 3, false},  {2, -1, true},   // queried column -1, entry row equal
        {5, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.IsCellEditable(c.row, c.column), c.editable) << c.row << "," << c.column;
    EXPECT_EQ(rules.GetCellStyle(2, 1), 0x1u | Rules::kDefaultEditorStyle);
    EXPECT_EQ(rules.GetCellStyle(7, 4), Rules::kDefaultEditorStyle) << "styles match exactly, not by wildcard";
    EXPECT_EQ(rules.GetCellStyle(-1, 4), 0x20u | Rules::kDefaultEditorStyle);
    EXPECT_FALSE(rules.IsPasswordCell(7, 4));
    // A list refilled over and over declares the same cells again: the
    // entries do not grow with it.
    for (int refill = 0; refill < 3; ++refill) {
        rules.SetCellStyle(-1, 4, 0x20);
        rules.SetCellStyle(2, 1, 0x1);
    }
    EXPECT_EQ(rules.EditorEntries().size(), 3u);
    EXPECT_EQ(rules.GetCellStyle(2, 1), 0x1u | Rules::kDefaultEditorStyle);
}

TEST(GridRules, ListEntriesReplaceAndMatchFirst) {
    Rules rules;
    rules.SetCellList(-1, 2, {"a", "b"});
    rules.SetCellList(3, 2, {"x"});  // matches the wildcard entry first: replaces it
    std::string choices;
    EXPECT_FALSE(rules.GetCellList(4, 2, choices)) << "the wildcard entry is gone";
    ASSERT_TRUE(rules.GetCellList(3, 2, choices));
    EXPECT_EQ(choices, "x$");
    rules.SetCellList(-1, 5, {"p", "q"});
    rules.SetCellList(-1, 5, {});
    ASSERT_TRUE(rules.GetCellList(9, 5, choices));
    EXPECT_EQ(choices, "");
    ASSERT_EQ(rules.ListEntries().size(), 2u);

    EXPECT_EQ(Rules::JoinList({"NTSC", "PAL", ""}), "NTSC$PAL$$");
    EXPECT_EQ(Rules::SplitList("NTSC$PAL$$x", "$"), (std::vector<std::string>{"NTSC", "PAL", "x"}));
    EXPECT_EQ(Rules::SplitList("a;b,,c", ";,"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(Rules::SplitList("$$", "$").empty());
}

TEST(GridRules, BackgroundRanges) {
    constexpr std::uint32_t S = Rules::kSystemColour, C = 0x112233;
    struct Case {
        int row, column;
        std::vector<std::vector<std::uint32_t>> expected;  // 3 rows x 3 columns
    } cases[] = {
        {1, 2, {{S, S, S}, {S, S, C}, {S, S, S}}},
        {1, 3, {{S, S, S}, {C, C, C}, {S, S, S}}},   // column beyond the header: the row
        {-1, 0, {{C, S, S}, {C, S, S}, {C, S, S}}},  // no row: the column everywhere
        {3, -1, {{C, C, C}, {C, C, C}, {C, C, C}}},  // neither: every cell
    };
    for (const auto& c : cases) {
        Rules rules;
        rules.RowsInserted(0, 3);
        for (int r = 0; r < 3; ++r) rules.GiveRowColours(r, 3);
        rules.SetCellBkColor(c.row, c.column, C, 3);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(rules.Colours(r)->background, c.expected[static_cast<std::size_t>(r)])
                << c.row << "," << c.column << " row " << r;
        rules.SetCellBkColor(-1, -1, S, 3);
        EXPECT_EQ(rules.Colours(1)->background, (std::vector<std::uint32_t>{S, S, S})) << "-1 restores";
    }
    // Rows inserted by other means have no record; a short record is left
    // alone past its end.
    Rules rules;
    rules.RowsInserted(0, 2);
    rules.GiveRowColours(0, 1);
    rules.SetCellBkColor(-1, -1, C, 3);
    EXPECT_EQ(rules.Colours(0)->background, (std::vector<std::uint32_t>{C}));
    EXPECT_EQ(rules.Colours(1), nullptr);
    rules.RowsInserted(0, 1);
    EXPECT_EQ(rules.Colours(0), nullptr);
    EXPECT_NE(rules.Colours(1), nullptr) << "records follow their rows";
    rules.RowsRemoved(0, 1);
    EXPECT_NE(rules.Colours(0), nullptr);
}

TEST(GridRules, CellFromPointTakesBothColumnEnds) {
    const std::vector<Rules::Rect> rows = {{0, 0, 130, 20}, {0, 20, 130, 40}};
    const std::vector<int> widths = {50, 30, 50};
    struct {
        int x, y;
        int row, column, left, right;
    } cases[] = {
        {0, 0, 4, 0, 0, 50},      {50, 5, 4, 0, 0, 50},  // the right end is still column 0
        {51, 25, 5, 1, 50, 80},   {80, 25, 5, 1, 50, 80},
        {129, 39, 5, 2, 80, 100},  // right edge cut to the client's
    };
    for (const auto& c : cases) {
        const auto hit = Rules::CellFromPoint(c.x, c.y, 4, rows, widths, 100);
        ASSERT_TRUE(hit) << c.x << "," << c.y;
        EXPECT_EQ(hit->row, c.row);
        EXPECT_EQ(hit->column, c.column);
        EXPECT_EQ(hit->cell.left, c.left);
        EXPECT_EQ(hit->cell.right, c.right);
    }
    EXPECT_FALSE(Rules::CellFromPoint(130, 5, 0, rows, widths, 200)) << "past the rows' right edge";
    EXPECT_FALSE(Rules::CellFromPoint(5, 40, 0, rows, widths, 200)) << "below the last row";
}

// A shown, active grid with four columns and three rows.
class GridListTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.resize(560, 160);
        grid.InsertColumn(0, "Name", 100);
        grid.InsertColumn(1, "Mode", 100);
        grid.InsertColumn(2, "Password", 100);
        grid.InsertColumn(3, "Channel", 100);
        for (int r = 0; r < 3; ++r) {
            grid.InsertItem(r, "cam" + std::to_string(r));
            grid.SetItemText(r, 1, "PAL");
            grid.SetItemText(r, 3, std::to_string(r + 1));
        }
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    }

    QPoint CellCentre(int row, int column) const {
        return grid.visualRect(grid.model()->index(row, column)).center();
    }
    void Click(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(grid.viewport(), button, {}, CellCentre(row, column));
    }

    CGridListCtrl grid;
};

TEST_F(GridListTest, ComboOpensOnLeftClickEditOnRightClick) {
    grid.SetCellList(-1, 1, {"NTSC", "PAL"});
    grid.SetCellStyle(-1, 1, 0);  // also an editor entry: the left click still opens the list
    grid.SetItemText(2, 1, "SECAM");

    Click(0, 1);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(0, {})) << "the list selects first";
    CInPlaceCombo* combo = grid.Combo();
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isVisible());
    EXPECT_EQ(combo->currentText(), "PAL");
    EXPECT_EQ(combo->count(), 2);
    int row = -1, column = -1;
    grid.GetEditCell(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    QTest::keyClick(combo, Qt::Key_Up);  // a choice ends the edit
    EXPECT_EQ(grid.ItemText(0, 1), "NTSC");
    EXPECT_FALSE(combo->isVisible());

    // A cell text that is no choice is appended and selected; the old combo
    // is gone before the new one opens.
    QPointer<CInPlaceCombo> old = combo;
    Click(2, 1);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(grid.Combo(), nullptr);
    EXPECT_EQ(grid.Combo()->count(), 3);
    EXPECT_EQ(grid.Combo()->itemText(2), "SECAM");
    EXPECT_EQ(grid.Combo()->currentText(), "SECAM");
    grid.setFocus();  // focus loss commits the (unchanged) text and hides it
    EXPECT_FALSE(grid.Combo()->isVisible());
    EXPECT_EQ(grid.ItemText(2, 1), "SECAM");

    // Right click on a cell with choices: a free edit box over it.
    Click(1, 1, Qt::RightButton);
    ASSERT_NE(grid.Edit(), nullptr);
    EXPECT_TRUE(grid.Edit()->isVisible());
    EXPECT_EQ(grid.Edit()->text(), "PAL");
    grid.Edit()->selectAll();
    QTest::keyClicks(grid.Edit(), "PAL-N");
    Click(0, 0);  // no editor there; the click takes the focus
    EXPECT_EQ(grid.ItemText(1, 1), "PAL-N");
    EXPECT_FALSE(grid.Edit()->isVisible());
    // Right click on a cell without choices does nothing.
    QPointer<CInPlaceEdit> edit = grid.Edit();
    Click(0, 0, Qt::RightButton);
    EXPECT_EQ(grid.Edit(), edit.data());
    EXPECT_FALSE(edit->isVisible());
}

TEST_F(GridListTest, EditCommitsOnFocusLossAndBeforeScrolling) {
    grid.SetCellStyle(-1, 0, 0);
    for (int r = 3; r < 40; ++r) grid.InsertItem(r, "row" + std::to_string(r));
    Click(1, 0);
    ASSERT_NE(grid.Edit(), nullptr);
    EXPECT_TRUE(grid.Edit()->hasFocus());
    EXPECT_EQ(grid.Edit()->selectedText(), "cam1") << "the text starts selected";
    QTest::keyClicks(grid.Edit(), "front");
    const int before = grid.verticalScrollBar()->value();
    QWheelEvent wheel(CellCentre(5, 0), grid.viewport()->mapToGlobal(CellCentre(5, 0)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_EQ(grid.ItemText(1, 0), "front") << "the text is in before the list moves";
    EXPECT_FALSE(grid.Edit()->isVisible());
    EXPECT_GT(grid.verticalScrollBar()->value(), before);

    // Opening the next box deletes the last one.
    QPointer<CInPlaceEdit> old = grid.Edit();
    grid.verticalScrollBar()->setValue(0);
    Click(0, 0);
    EXPECT_TRUE(old.isNull());
    QTest::keyClicks(grid.Edit(), "x");
    // A press on the scroll bar takes the focus too.
    QTest::mousePress(grid.verticalScrollBar(), Qt::LeftButton, {}, {5, grid.verticalScrollBar()->height() - 5});
    QTest::mouseRelease(grid.verticalScrollBar(), Qt::LeftButton, {}, {5, grid.verticalScrollBar()->height() - 5});
    EXPECT_EQ(grid.ItemText(0, 0), "x");
}

TEST_F(GridListTest, PasswordCellsGoToTheStore) {
    CRowPasswordStore rows;
    grid.SetCellStyle(-1, 2, 0);
    grid.SetCellStyle(1, 2, CGridCellRules::kPasswordStyle);
    grid.SetCellStyle(2, 2, CGridCellRules::kPasswordStyle);

    // No store: the cell neither shows nor takes a value.
    Click(1, 2);
    ASSERT_NE(grid.Edit(), nullptr);
    EXPECT_EQ(grid.Edit()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(grid.Edit(), "lost");
    grid.setFocus();
    EXPECT_EQ(grid.ItemText(1, 2), "");

    grid.SetPasswordStore(&rows);
    Click(1, 2);
    grid.Edit()->insert(QString::fromUtf8("s\xC3\xA9same"));  // six characters, seven bytes
    grid.setFocus();
    EXPECT_EQ(grid.ItemText(1, 2), "******");
    EXPECT_EQ(grid.GetCellText(1, 2), "s\xC3\xA9same");
    Click(1, 2);
    EXPECT_EQ(grid.Edit()->text().toStdString(), "s\xC3\xA9same") << "the box starts with the clear text";
    grid.setFocus();
    // A cell made editable only by the wildcard has the default style: no password.
    Click(0, 2);
    QTest::keyClicks(grid.Edit(), "plain");
    grid.setFocus();
    EXPECT_EQ(grid.ItemText(0, 2), "plain");
}

TEST(GridPasswords, CameraStoreFindsEntryByMacAndChannel) {
    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    CameraEntry a;
    a.mac = "00:11:22:33:44:55";
    a.dvrChannel = 1;
    a.password = a.pendingPassword = "old";
    ASSERT_TRUE(store.AddCameraEntry(a));
    CCameraPasswordStore cameras(store);
    struct {
        const char* mac;
        const char* channel;
        bool found;
    } cases[] = {
        {"00:11:22:33:44:55", "2", true},
        {"00:11:22:33:44:55", "2 (DVR)", true},  // the number the text starts with
        {"00:11:22:33:44:55", "1", false},
        {"00:11:22:33:44:5A", "2", false},
        {"00:11:22:33:44:55", "", false},
    };
    for (const auto& c : cases) {
        auto rowText = [&](int column) {
            return std::string(column == CCameraPasswordStore::kMacColumn       ? c.mac
                               : column == CCameraPasswordStore::kChannelColumn ? c.channel
                                                                                 : "");
        };
        std::string password;
        EXPECT_EQ(cameras.Read(0, rowText, password), c.found) << c.mac << " " << c.channel;
        EXPECT_EQ(cameras.Write(0, rowText, "typed"), c.found) << c.mac << " " << c.channel;
    }
    const auto entries = store.CameraEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pendingPassword, "typed");
    EXPECT_EQ(entries[0].password, "old") << "only the edit copy changes";
}

TEST_F(GridListTest, ColoursRecordsTooltipsAndPicture) {
    grid.insertRow(3);  // a row not inserted by the grid: black on white
    grid.SetItemText(3, 0, "bare");
    grid.InsertColumn(4, "Late", 20);  // rows inserted before have no colour for it
    grid.SetCellBkColor(1, 2, 0x00C000, true);
    grid.SetCellBkColor(0, -1, 0xE0E0FF, true);
    const QImage picture = grid.viewport()->grab().toImage();
    auto at = [&](int row, int column) {
        const QRect r = grid.visualRect(grid.model()->index(row, column));
        return picture.pixelColor(r.right() - 3, r.top() + 2);
    };
    EXPECT_EQ(at(1, 2), QColor(0, 0xC0, 0));
    EXPECT_EQ(at(0, 3), QColor(0xE0, 0xE0, 0xFF));
    EXPECT_EQ(at(0, 4), QColor(Qt::white)) << "beyond the record";
    EXPECT_EQ(at(3, 0), QColor(Qt::white));
    EXPECT_EQ(grid.CellTextColour(3, 0), QColor(Qt::black));
    EXPECT_EQ(at(2, 0), grid.palette().color(QPalette::Base));
    grid.SetCellBkColor(1, 2, CGridCellRules::kSystemColour, true);
    EXPECT_EQ(grid.CellBackground(1, 2), grid.palette().color(QPalette::Base));

    EXPECT_EQ(grid.OnToolHitTest(CellCentre(2, 3)), 2 * 1024 + 3 + 1);
    EXPECT_EQ(grid.OnToolHitTest({5, grid.viewport()->height() - 2}), -1) << "below the rows";
    std::string text;
    EXPECT_TRUE(grid.OnToolTipText(2 * 1024 + 3 + 1, text));
    EXPECT_EQ(text, "3");
    EXPECT_FALSE(grid.OnToolTipText(0, text));

    grid.SetItemData(0, 77);
    EXPECT_EQ(grid.GetItemData(0), 77u);
    EXPECT_EQ(grid.InsertItem(-1, "no"), -1);
    EXPECT_EQ(grid.InsertItem(99, "end"), 4);
    grid.SetCellBkColor(4, 1, 0xFFD070, true);
    EXPECT_TRUE(grid.grab().save(QStringLiteral("grid_list_widget.png")));
    EXPECT_EQ(grid.DeleteAllItems(), 5);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.Rules().RowCount(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
