// Downloads from the simulated DVR: a transfer cut at byte X is retried and
// resumed into a copy equal to the file (and, as AVI, equal byte for byte to
// an uninterrupted conversion); refusals, complete local copies and local
// copies longer than the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "devices/dravon/DvrDownload.h"
#include "devices/dravon/DvrRules.h"
#include "outside/dvr/DvrBackend.h"
#include "sim/SimDvr.h"

using namespace dravon;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DvrDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::dvr::ClearRegistry();
        folder_ = std::filesystem::temp_directory_path() / ("dravon_download_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        sim::SimDvrOptions options;
        options.recordFrames = 30;
        dvr_ = std::make_shared<sim::CSimDvr>(options);
        outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr_);
        std::uint32_t kind, model, third;
        handle_ = HI_DVR_NET_Open_Device("192.168.1.20", 9000, 9000, "admin", "admin", &kind, &model, &third, 0,
                                         nullptr, 10003, 0);
        ASSERT_NE(handle_, 0u);
    }
    void TearDown() override {
        HI_DVR_NET_Close_Device(handle_);
        outside::dvr::ClearRegistry();
        std::filesystem::remove_all(folder_);
    }
    std::unique_ptr<CDvrDownload> Make(IDvrWaits* waits = nullptr) {
        DvrDownloadHooks hooks;
        hooks.openDevice = [this] { return handle_; };
        hooks.progress = [this](std::int64_t perMille) {
            std::lock_guard lock(mutex_);
            progress_.push_back(perMille);
        };
        hooks.refused = [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            refusals_.push_back(text);
        };
        return std::make_unique<CDvrDownload>(hooks, waits ? *waits : waits_);
    }
    bool WaitComplete(const CDvrDownload& download) {
        for (int i = 0; i < 4000 && !download.Complete(); ++i) std::this_thread::sleep_for(5ms);
        return download.Complete();
    }

    const std::string remote_ = "/mnt/rec/ch01_20240115_0600.nvr";
    std::filesystem::path folder_;
    std::shared_ptr<sim::CSimDvr> dvr_;
    HI_HANDLE handle_ = 0;
    CVirtualWaits waits_;
    std::mutex mutex_;
    std::vector<std::int64_t> progress_;
    std::vector<std::string> refusals_;
};

}  // namespace

TEST_F(DvrDownloadTest, CutTransferIsRetriedAndEqualsTheFile) {
    const auto content = dvr_->RecordFile(remote_);
    const auto local = DownloadLocalPath(folder_.string(), "192.168.1.20", 9000, remote_, 0);
    ASSERT_TRUE(local);
    dvr_->CutFirstTransferAt(77777);
    auto download = Make();
    download->Set(remote_, *local, 0, 1);
    ASSERT_TRUE(download->Start());
    ASSERT_TRUE(WaitComplete(*download));
    EXPECT_EQ(download->Attempts(), 1);
    EXPECT_EQ(download->Received(), std::int64_t(content->size()));
    EXPECT_TRUE(ReadFile(*local) == *content);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(progress_.back(), 1000);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_TRUE(refusals_.empty());
}

TEST_F(DvrDownloadTest, ResumedAviEqualsTheUninterruptedConversion) {
    const auto whole = DownloadLocalPath((folder_ / "a").string(), "192.168.1.20", 9000, remote_, 1);
    const auto resumed = DownloadLocalPath((folder_ / "b").string(), "192.168.1.20", 9000, remote_, 1);
    ASSERT_TRUE(whole && resumed);
    EXPECT_EQ(whole->substr(whole->size() - 4), ".avi");
    auto first = Make();
    first->Set(remote_, *whole, 1, 1);
    ASSERT_TRUE(first->Start());
    ASSERT_TRUE(WaitComplete(*first));
    first.reset();

    dvr_->CutFirstTransferAt(123457);
    auto second = Make();
    second->Set("/mnt/rec/ch01_20240115_0600.nvr", *resumed, 1, 1);
    // A second file name keeps the first file's cut rule apart.
    ASSERT_TRUE(second->Start());
    ASSERT_TRUE(WaitComplete(*second));
    second.reset();
    const auto a = ReadFile(*whole), b = ReadFile(*resumed);
    ASSERT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(std::filesystem::exists(*resumed + ".indx"));
}

TEST_F(DvrDownloadTest, RefusedCompleteAndOverlongLocalCopies) {
    const auto content = dvr_->RecordFile(remote_);
    const auto local = *DownloadLocalPath(folder_.string(), "192.168.1.20", 9000, remote_, 0);
    dvr_->RefuseDownloads(int(HI_ERR_OTHER_USER_CONFIGURING));
    auto refused = Make();
    refused->Set(remote_, local, 0, 1);
    EXPECT_FALSE(refused->Start());
    dvr_->RefuseDownloads(int(HI_ERR_FAILED));
    EXPECT_FALSE(refused->Start());
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(refusals_.size(), 2u);
        EXPECT_EQ(refusals_[0], "Other User Configuring...");
        EXPECT_EQ(refusals_[1], "Other user Downloading now");
    }
    refused.reset();
    dvr_->RefuseDownloads(0);

    // Already complete: nothing more is fetched.
    std::filesystem::create_directories(std::filesystem::path(local).parent_path());
    std::ofstream(local, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(content->data()), std::streamsize(content->size()));
    auto complete = Make();
    complete->Set(remote_, local, 0, 1);
    ASSERT_TRUE(complete->Start());
    ASSERT_TRUE(WaitComplete(*complete));
    EXPECT_EQ(complete->Received(), std::int64_t(content->size()));
    complete.reset();
    EXPECT_TRUE(ReadFile(local) == *content);
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(progress_.back(), 1000);
        progress_.clear();
    }

    // Longer than the file: started afresh, and equal to it in the end.
    auto longer = *content;
    longer.insert(longer.end(), 5000, 0xEE);
    std::ofstream(local, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(longer.data()), std::streamsize(longer.size()));
    auto overlong = Make();
    overlong->Set(remote_, local, 0, 1);
    ASSERT_TRUE(overlong->Start());
    ASSERT_TRUE(WaitComplete(*overlong));
    overlong.reset();
    EXPECT_TRUE(ReadFile(local) == *content);
}

// The retry thread gives up when the download is no longer wanted (here: its
// file taken away during the pause after a refused resume) and ends, so a
// stop that joins it returns. The pause is a real one (5 s), so the file is
// surely gone when the next attempt looks.
TEST_F(DvrDownloadTest, ARetryThatIsNoLongerWantedEndsAndTheStopReturns) {
    const auto local = *DownloadLocalPath(folder_.string(), "192.168.1.20", 9000, remote_, 0);
    dvr_->CutFirstTransferAt(77777);
    dvr_->RefuseResumes(remote_, int(HI_ERR_FAILED));
    auto download = Make(&CRealWaits::Instance());
    download->Set(remote_, local, 0, 1);
    ASSERT_TRUE(download->Start());
    for (int i = 0; i < 6000 && download->Attempts() < 1; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(download->Attempts(), 1);
    download->Set("", local, 0, 1);
    std::this_thread::sleep_for(6s);  // the pause ends; the next attempt finds no file
    auto stopped = std::async(std::launch::async, [&] { download->Stop(); });
    if (stopped.wait_for(30s) != std::future_status::ready) {
        // A thread stuck for good would hold the test's end as well.
        std::fprintf(stderr, "the stop did not return: the retry thread never ended\n");
        std::_Exit(1);
    }
    EXPECT_FALSE(download->Complete());
}
