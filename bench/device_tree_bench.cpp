// The server's device tree, offscreen, each figure beside a plain fill of
// the same trees, runs alternating; prints "name value" lines (medians, ms):
//   tree_build_ms    the pane's start (144 cameras in 12 groups, 85 maps)
//   bare_tree_ms     two QTreeWidgets filled with the same texts and icons
//   icon_updates_ms  GUI time to apply 144 icon changes queued from a worker
//
//   device_tree_bench [--rounds N]

#include "common/PasswordProtector.h"
#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/ServerListDlg.h"
#include "server/ui/TreeImages.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace server;

// Seeds one temporary database with a fixed site, then in each round times the pane over a freshly
// loaded store and, after it, plain trees filled from the rows of another fresh store. Loading the
// stores stays outside the timed spans. A round's pane also serves the icon test, because its
// items must exist before their images can change. The samples gather in three vectors whose
// medians are printed, and the exit code tells whether every pane had 144 camera items.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy, so the caller's samples keep their order. An even count gives the upper middle
// value: of 4 samples, index 2, the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// 12 groups of 12 cameras; 85 maps: 5 sites, 20 floors, 30 rooms, 30 corners.
bool MakeSite(CAdoConnection& db, CDataManager& store) {
    CameraAccess access;
    access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
        return true;
    };
    store.SetCameraAccess(access);
    // 12 groups times 12 cameras; change it together with the loop bounds below and the count
    // checked in main.
    store.SetMaxCameraCount(144);
    // All 241 rows (12 + 144 + 85) go in under one transaction; an early return below leaves
    // without reaching Commit.
    CAdoConnection::Transaction transaction(db);
    for (int g = 0; g < 12; ++g) {
        common::GroupRow group;
        group.GroupName = "Group " + std::to_string(g + 1);
        if (!store.AddGroup(group)) return false;
        for (int c = 0; c < 12; ++c) {
            common::CameraRow row;
            // Relies on AddGroup having written the new id back into group, as AddEMap does for
            // the maps below.
            row.GroupID = group.ID;
            row.CameraIP = "10.0." + std::to_string(g) + "." + std::to_string(c + 1);
            row.CameraPort = 80;
            // Four cameras of each group get type 4: c = 0, 3, 6, 9 with CameraDVRCH 0, 1, 2, 3.
            // The other eight have 0 in both.
            row.CameraType = c % 3 == 0 ? 4 : 0;
            row.CameraDVRCH = c % 3 == 0 ? c / 3 : 0;
            row.CameraName = "Camera " + std::to_string(g * 12 + c + 1);
            row.CameraMac = "00:0F:7C:00:" + std::to_string(g) + ":" + std::to_string(c);
            if (!store.AddCamera(row)) return false;
        }
    }
    std::vector<std::int32_t> parents{0};
    const int perLevel[] = {5, 20, 30, 30};
    for (int level = 1; level <= 4; ++level) {
        std::vector<std::int32_t> made;
        for (int i = 0; i < perLevel[level - 1]; ++i) {
            common::EMapRow map;
            // Deals the parents out in turn: on level 2, i = 7 with 5 parents takes parents[2]. On
            // level 3, 30 maps over 20 parents give the first ten two children and the rest one.
            map.ParentID = parents[static_cast<std::size_t>(i) % parents.size()];
            map.EMapLevel = level;
            map.EMapName = "Map " + std::to_string(level) + "." + std::to_string(i + 1);
            if (!store.AddEMap(map)) return false;
            made.push_back(map.ID);
        }
        parents = made;
    }
    return transaction.Commit();
}

void LoadStore(CDataManager& store) {
    store.LoadCameraTypes();
    store.LoadSystemValues();
    store.LoadGroups();
    store.LoadCameras();
    store.LoadEMaps();
}

// The same trees as the pane builds, without ids, lookups or the store.
void BareFill(QTreeWidget& cameras, QTreeWidget& maps, const std::vector<common::GroupRow>& groups,
              const std::vector<common::CameraRow>& rows, const std::vector<common::EMapRow>& emaps,
              const std::vector<QIcon>& cameraIcons, const std::vector<QIcon>& mapIcons) {
    // An item made with a tree or another item as parent is owned by it, so nothing here is
    // deleted by hand.
    auto* root = new QTreeWidgetItem(&cameras, QStringList{"All IPcams"});
    root->setIcon(0, cameraIcons[0]);
    for (const auto& group : groups) {
        auto* item = new QTreeWidgetItem(root, QStringList{QString::fromStdString(group.GroupName)});
        item->setIcon(0, cameraIcons[1]);
        // Scans all rows for each group, 12 x 144 comparisons; these count in the peer's time, as
        // does the conversion to an entry that CameraEntryLabel needs.
        for (const auto& row : rows) {
            if (row.GroupID != group.ID) continue;
            CameraEntry entry;
            CDataManager::CameraRowToEntry(row, entry);
            auto* camera = new QTreeWidgetItem(item, QStringList{QString::fromStdString(CDataManager::CameraEntryLabel(entry))});
            camera->setIcon(0, cameraIcons[2]);
        }
        item->setExpanded(true);
    }
    root->setExpanded(true);
    auto* mapRoot = new QTreeWidgetItem(&maps, QStringList{"All EMaps"});
    mapRoot->setIcon(0, mapIcons[0]);
    std::function<void(QTreeWidgetItem*, std::int32_t, int)> children = [&](QTreeWidgetItem* parent,
                                                                              std::int32_t id, int depth) {
        if (depth > 4) return;
        for (const auto& map : emaps) {
            // Directly under the root a map must also be of level 1; a row with parent 0 but
            // another level is left out.
            if (map.ParentID != id || (depth == 1 && map.EMapLevel != 1)) continue;
            auto* item = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(map.EMapName)});
            // Depths 1 to 4 pick icons 1, 4, 7 and 10, so mapIcons must hold at least 11.
            item->setIcon(0, mapIcons[static_cast<std::size_t>(depth * 3 - 2)]);
            children(item, map.ID, depth + 1);
            item->setExpanded(true);
        }
    };
    children(mapRoot, 0, 1);
    mapRoot->setExpanded(true);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // Text that is no number reads as 0 and is raised to 1, so there is at least one
            // sample of each kind.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: device_tree_bench [--rounds N]\n");
            return 2;
        }
    }
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // already set by the user is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("device_tree_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / CDatabaseSchema::kFileName).string();
    CPasswordHasher hasher(CPasswordHasher::Minimum());
    platform::ManualClock clock{std::time_t{1700000000}};
    CAdoConnection db;
    int result = 0;
    {
        if (!CDatabaseSchema::CreateDatabase(db, file, hasher, "bench-pw")) {
            std::fprintf(stderr, "cannot create %s\n", file.c_str());
            return 1;
        }
        // This store ends with the block, so the rounds see only what reached the database.
        CDataManager seed(db, clock, hasher, nullptr);
        LoadStore(seed);
        if (!MakeSite(db, seed)) {
            std::fprintf(stderr, "cannot fill the store\n");
            return 1;
        }
    }
    std::vector<QIcon> cameraIcons, mapIcons;
    const QPixmap cameraStrip = DeviceTreeImages(), mapStrip = EMapIconImages();
    // Pixmaps need the QApplication above. Image i is the square whose left edge lies at i times
    // the side.
    for (int i = 0; i < kDeviceTreeImageCount; ++i)
        cameraIcons.emplace_back(cameraStrip.copy(i * kDeviceTreeImageSide, 0, kDeviceTreeImageSide, kDeviceTreeImageSide));
    for (int i = 0; i < kEMapIconCount; ++i) mapIcons.emplace_back(EMapIcon(i));

    std::vector<std::unique_ptr<CCameraChannel>> channels;
    std::vector<double> build, bare, icons;
    for (int round = 0; round < rounds; ++round) {
        {
            // Ours: a fresh store (loading not counted), the pane's start.
            CDataManager store(db, clock, hasher, nullptr);
            LoadStore(store);
            ServerListParts parts{store, channels, nullptr, nullptr, nullptr, {}, {}, 10, {}};
            const auto start = Clock::now();
            CServerListDlg pane(std::move(parts));
            pane.resize(200, 600);
            pane.OnInitDialog();
            build.push_back(Ms(Clock::now() - start));

            // 144 queued state changes from another thread; GUI time until all show.
            std::vector<std::int32_t> items;
            // Read after OnInitDialog, once the tree is built; the worker gets only these numbers
            // and the window id, not the pane.
            for (const CameraEntry& entry : store.CameraEntries()) items.push_back(entry.treeItem);
            const platform::WindowId id = pane.Id();
            std::thread worker([&] {
                for (std::int32_t item : items) CServerListDlg::PostTreeImage(id, item, 4);
            });
            // Joined before the clock starts, so posting is not counted. No events have been
            // processed meanwhile, so all the changes still wait in the queue.
            worker.join();
            const auto applyStart = Clock::now();
            auto done = [&] {
                return std::all_of(items.begin(), items.end(),
                                   [&](std::int32_t item) { return CServerListDlg::ItemImage(pane.Item(item)) == 4; });
            };
            while (!done()) QApplication::processEvents();
            icons.push_back(Ms(Clock::now() - applyStart));
            // With fewer items the icon figure would cover less work; an empty list would even
            // count as done at once. The figures are still printed, but the exit code is 1.
            if (items.size() != 144) result = 1;
        }
        {
            // The peer: the same texts and icons into bare trees.
            CDataManager store(db, clock, hasher, nullptr);
            LoadStore(store);
            const auto groups = store.Groups();
            const auto rows = store.Cameras();
            const auto emaps = store.EMaps();
            const auto start = Clock::now();
            // Declared before the trees so that it is destroyed after them; the other way round it
            // would delete its children, which live on the stack.
            QWidget holder;
            QTreeWidget cameras(&holder), maps(&holder);
            BareFill(cameras, maps, groups, rows, emaps, cameraIcons, mapIcons);
            bare.push_back(Ms(Clock::now() - start));
        }
    }
    std::printf("tree_build_ms %.3f\n", Median(build));
    std::printf("bare_tree_ms %.3f\n", Median(bare));
    std::printf("icon_updates_ms %.3f\n", Median(icons));
    db.Close();
    std::filesystem::remove_all(folder);
    return result;
}
