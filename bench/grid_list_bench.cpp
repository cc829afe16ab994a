// The server's grid list filled as the device search pane fills it, beside a
// plain table with the same texts, offscreen; one "name value" line each:
//   grid_fill_ms       644 rows x 13 columns inserted with their colour
//                      records, texts, editor styles and drop-down choices
//                      (median of 9 runs);
//   plain_fill_ms      a QTableWidget given the same texts (median of 9
//                      runs, alternating with the grid's);
//   grid_fill_ms_min_max, plain_fill_ms_min_max  the fastest and slowest run
//                      of each; fill_median_ratio  grid over plain medians;
//   editor_open_ms_p99 a left click on an editable cell until its edit box
//                      or drop-down is open and focused, 99th percentile of
//                      400 clicks over the filled grid.
// Goal: grid_fill_ms under 200.
//
// usage: grid_list_bench

#include "server/ui/GridListCtrl.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 644;
constexpr int kColumns = 13;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

std::string CellText(int row, int column) {
    switch (column) {
    case 0: return "Camera " + std::to_string(row + 1);
    case 1: return "10.0." + std::to_string(row / 250) + "." + std::to_string(row % 250 + 1);
    case 2: return "80";
    case 3: return std::to_string(row % 16 + 1);
    case 4: return "admin";
    case 5: return "";
    case 6: return row % 2 ? "PAL" : "NTSC";
    case 7: return "255.255.255.0";
    case 8: return "10.0.0.1";
    case 9: return row % 3 ? "Static" : "DHCP";
    case 10: return "MPEG4";
    case 11: return "V2.3." + std::to_string(row % 9);
    default: return "00:0F:7C:00:" + std::to_string(10 + row / 64) + ":" + std::to_string(10 + row % 64);
    }
}

void FillGrid(server::CGridListCtrl& grid) {
    for (int c = 0; c < kColumns; ++c) grid.InsertColumn(c, "Column " + std::to_string(c), 90);
    grid.SetCellList(-1, 6, {"NTSC", "PAL"});
    grid.SetCellList(-1, 9, {"Static", "DHCP"});
    for (int c : {0, 1, 2, 4, 7, 8}) grid.SetCellStyle(-1, c, 0);
    grid.SetCellStyle(-1, 5, server::CGridCellRules::kPasswordStyle);
    grid.setUpdatesEnabled(false);
    for (int r = 0; r < kRows; ++r) {
        grid.InsertItem(r, CellText(r, 0));
        for (int c = 1; c < kColumns; ++c) grid.SetItemText(r, c, CellText(r, c));
    }
    grid.setUpdatesEnabled(true);
}

void FillPlain(QTableWidget& table) {
    table.setColumnCount(kColumns);
    table.setUpdatesEnabled(false);
    for (int r = 0; r < kRows; ++r) {
        table.insertRow(r);
        for (int c = 0; c < kColumns; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString::fromStdString(CellText(r, c))));
    }
    table.setUpdatesEnabled(true);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: grid_list_bench\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<double> grid, plain;
    for (int run = 0; run < 9; ++run) {
        {
            server::CGridListCtrl g;
            const auto start = Clock::now();
            FillGrid(g);
            QApplication::processEvents();
            grid.push_back(Ms(start));
        }
        {
            QTableWidget t;
            const auto start = Clock::now();
            FillPlain(t);
            QApplication::processEvents();
            plain.push_back(Ms(start));
        }
    }
    std::printf("grid_fill_ms %.2f\nplain_fill_ms %.2f\n", Median(grid), Median(plain));
    const auto [gridMin, gridMax] = std::minmax_element(grid.begin(), grid.end());
    const auto [plainMin, plainMax] = std::minmax_element(plain.begin(), plain.end());
    std::printf("grid_fill_ms_min_max %.2f %.2f\nplain_fill_ms_min_max %.2f %.2f\nfill_median_ratio %.2f\n", *gridMin,
                *gridMax, *plainMin, *plainMax, Median(grid) / Median(plain));

    server::CGridListCtrl g;
    server::CRowPasswordStore passwords;
    g.SetPasswordStore(&passwords);
    g.resize(1200, 700);
    FillGrid(g);
    g.show();
    g.activateWindow();
    QApplication::processEvents();
    const int editable[] = {0, 1, 5, 6, 9};
    std::vector<double> opens;
    for (int i = 0; i < 400; ++i) {
        const int row = i % 20;
        const int column = editable[i % 5];
        const QPoint at = g.visualRect(g.model()->index(row, column)).center();
        const auto start = Clock::now();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), g.viewport()->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), g.viewport()->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g.viewport(), &release);
        opens.push_back(Ms(start));
    }
    std::sort(opens.begin(), opens.end());
    std::printf("editor_open_ms_p99 %.3f\n", opens[opens.size() * 99 / 100]);
    return 0;
}
