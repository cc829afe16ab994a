#pragma once
// The real recording server for client tests and the playback seek
// benchmark: a home folder prepared with kelvasto's own options, then
// `kelvasto --headless --port 0` on it (the port read from its first lines).
// Also the picture comparison the client's end-to-end tests share.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <string>

#include <sys/prctl.h>

namespace clienttest {

// The next line of a process's output starting with prefix (empty: none
// within a minute).
inline QString ReadLine(QProcess& p, const QString& prefix) {
    while (true) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(60000)) return {};
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        if (line.startsWith(prefix)) return line;
    }
}

// PSNR of two pictures of one size over their red, green and blue (0: sizes
// differ; 99: equal).
inline double Psnr(const QImage& first, const QImage& second) {
    if (first.size() != second.size() || first.isNull()) return 0;
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    std::uint64_t sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int r = qRed(la[x]) - qRed(lb[x]), g = qGreen(la[x]) - qGreen(lb[x]),
                      bl = qBlue(la[x]) - qBlue(lb[x]);
            sum += static_cast<std::uint64_t>(r * r + g * g + bl * bl);
        }
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * a.width() * a.height() / static_cast<double>(sum));
}

// The environment a test server's options and first start read: the first
// administrator's password and the account of the cameras it adds.
inline QProcessEnvironment ServerEnvironment(const QString& adminPassword) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVASTO_ADMIN_PASSWORD", adminPassword);
    env.insert("KELVASTO_CAMERA_USER", "admin");
    env.insert("KELVASTO_CAMERA_PASSWORD", "admin");
    return env;
}

class KelvastoProcess {
  public:
    // home: the server's folder; environment: the passwords its options and
    // first start read.
    KelvastoProcess(std::string home, QProcessEnvironment environment)
        : home_(std::move(home)), env_(std::move(environment)) {}
    ~KelvastoProcess() { Stop(); }
    KelvastoProcess(const KelvastoProcess&) = delete;
    KelvastoProcess& operator=(const KelvastoProcess&) = delete;

    // One option run on the home folder: its exit code (-1: did not finish).
    int Run(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(KELVASTO, QStringList{"--home", QString::fromStdString(home_)} + args);
        if (!p.waitForFinished(60000)) return -1;
        return p.exitCode();
    }
    // Starts the server: its remote-access port, 0 when it did not come up.
    int StartHeadless() {
        server_.setProcessEnvironment(env_);
        // A server whose test or benchmark died (a crash, a time-out's kill)
        // ends with it instead of holding its ports and folder.
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.start(KELVASTO, {"--headless", "--home", QString::fromStdString(home_), "--port", "0"});
        const QString listening = ReadLine(server_, "remote access listening on port ");
        return listening.isEmpty() ? 0 : listening.section(' ', -1).toInt();
    }
    void Stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(60000)) server_.kill();
    }
    const std::string& Home() const { return home_; }

  private:
    std::string home_;
    QProcessEnvironment env_;
    QProcess server_;
};

}  // namespace clienttest
