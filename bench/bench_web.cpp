// The status page's cost to the air: the on-air engine on the system clock and the null output (paced by
// the clock), its 50 ms tick on this thread as playout runs it, for SECONDS without the web server, then
// the same with the server on 127.0.0.1 and 20 clients asking /api/now 200 times a second in all. Prints
// for each run the tick's lateness (how much later than 50 ms after the last one each tick came: median,
// 99th percentile, largest), the tick's own time, the players' underruns, and with the server the answer
// times (the page's first answer before the load, /api/now under it) and the answers that failed, then
// the figures beside their targets: the lateness's 99th percentile within 2 ms of the baseline, no
// underrun, the page's first answer under 10 ms.
// Then the play log of a year (300 plays a day): the time of one /api/plays request for a date, against
// a plain scan of the whole file for that date (what each request cost before the date index).
// Usage: bench_web FOLDER [SECONDS]   (FOLDER: an installation, e.g. made by veltra-demo; default 60 s)
#include "audio/outputbackend.h"
#include "common/history.h"
#include "common/installation.h"
#include "playout/engine/engine.h"
#include "playout/engine/virtualstation.h"
#include "playout/web/stationweb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace veltra;

namespace {

struct WaitingHost final : engine::Host {
    void wait(qint64 ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// One GET on a fresh connection: the milliseconds to the whole answer, or -1 when it failed.
double timedGet(quint16 port, const QByteArray& target) {
    QElapsedTimer t;
    t.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return -1;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(2000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200") ? double(t.nsecsElapsed()) / 1e6 : -1;
}

struct Figures {
    double lateP99 = 0;
    unsigned long long underruns = 0;
    double firstPageMax = 0;
};

Figures run(const Installation& installation, int seconds, bool withServer) {
    engine::SystemClock clock;
    engine::ClockSeededRandom random;
    engine::SimulatedLiveVolume live;
    WaitingHost host;
    engine::Engine e(installation, clock, random, audio::makeNullBackend(), live, host,
                     LibraryLookup([](qint32) { return std::optional<LibraryRow>(); }),
                     installation.historyPath() + QStringLiteral(".bench"));
    e.setBUFFS();
    e.FormActivate();

    std::unique_ptr<web::StationWeb> page;
    std::vector<double> firstPage, answers;
    std::atomic<int> failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    std::mutex answersMutex;
    if (withServer) {
        QString error;
        page = web::StationWeb::start(web::WebSettings{true, QStringLiteral("127.0.0.1"), 0},
                                      installation.folder(), e, installation.historyPath(), {}, &error);
        if (!page) {
            std::fprintf(stderr, "bench_web: %s\n", qPrintable(error));
            std::exit(1);
        }
        const quint16 port = page->port();
        for (int i = 0; i < 20; ++i)
            if (const double ms = timedGet(port, "/"); ms >= 0) firstPage.push_back(ms);
        for (int c = 0; c < 20; ++c)
            clients.emplace_back([&, c, port] {
                // 10 requests a second each, spread over the second by client.
                auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * c);
                std::vector<double> mine;
                while (!stop) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::milliseconds(100);
                    const double ms = timedGet(port, "/api/now");
                    if (ms < 0)
                        ++failed;
                    else
                        mine.push_back(ms);
                }
                const std::lock_guard lock(answersMutex);
                answers.insert(answers.end(), mine.begin(), mine.end());
            });
    }

    std::vector<double> late, own;
    QElapsedTimer steady;
    steady.start();
    qint64 last = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = steady.nsecsElapsed();
        if (last >= 0) late.push_back(std::max(0.0, double(now - last) / 1e6 - 50.0));
        last = now;
        e.xronosTimer();
        own.push_back(double(steady.nsecsElapsed() - now) / 1e6);
    });
    tick.start();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    tick.stop();
    stop = true;
    for (std::thread& t : clients)
        t.join();
    page.reset();
    const unsigned long long underruns =
        e.player1().underruns() + e.player2().underruns() + e.player().underruns() + e.playerj().underruns();
    e.closePlayLog();

    std::printf(
        "%-22s ticks %zu, lateness median %.2f ms, p99 %.2f ms, max %.2f ms; tick's own time p99 %.2f ms; "
        "underruns %llu\n",
        withServer ? "with the web server:" : "without it (baseline):", late.size(), percentile(late, 0.5),
        percentile(late, 0.99), percentile(late, 1.0), percentile(own, 0.99), underruns);
    if (withServer)
        std::printf(
            "%-22s the page's first answer median %.2f ms (max %.2f); /api/now under load: %zu answers "
            "(%.0f/s), median %.2f ms, p99 %.2f ms, failed %d\n",
            "", percentile(firstPage, 0.5), percentile(firstPage, 1.0), answers.size(),
            double(answers.size()) / seconds, percentile(answers, 0.5), percentile(answers, 0.99),
            failed.load());
    return Figures{percentile(late, 0.99), underruns, percentile(firstPage, 1.0)};
}

// A year of plays, 300 a day from 1 January 2026, one /api/plays request for a date in the middle of it
// through the server, against a plain scan of the file (the whole file read and every date compared).
void plays() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.kvr"));
    constexpr int kPerDay = 300;
    const QDate first(2026, 1, 1);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) std::exit(1);
        HistoryRecord r;
        r.Title = QStringLiteral("A song title of some length");
        r.Artist = QStringLiteral("An artist");
        QByteArray chunk;
        for (int day = 0; day < 365; ++day) {
            for (int n = 0; n < kPerDay; ++n) {
                r.EntryKind = quint8(n % 7 == 3 ? 1 : 0);
                r.Aa = n + 1;
                r.PlayDate = double(QDate(1899, 12, 30).daysTo(first.addDays(day)));
                r.PlayTime = double(n) / kPerDay;
                chunk += encodeHistoryRecord(r);
            }
            f.write(chunk);
            chunk.clear();
        }
    }
    const QDate date(2026, 7, 1);
    std::vector<double> scan;
    qsizetype scanned = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        scanned = readHistoryOfDate(path, date, {0, 1, 2}).size();
        scan.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    web::SnapshotBox box;
    box.publish(web::WebSnapshot{});
    web::WebServer server(box, std::make_unique<web::Api>(box, path, QByteArray()));
    QString error;
    if (!server.start(QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(error));
        std::exit(1);
    }
    const QByteArray target = "/api/plays?date=2026-07-01&limit=100";
    const double firstRequest = timedGet(server.port(), target);
    std::vector<double> later;
    for (int i = 0; i < 50; ++i)
        later.push_back(timedGet(server.port(), target));
    std::printf("a year of plays (%d records, %.1f MB), %lld of 2026-07-01:\n", 365 * kPerDay,
                double(QFile(path).size()) / 1e6, static_cast<long long>(scanned));
    std::printf("  before: a plain scan of the file per request    median %8.2f ms\n", percentile(scan, 0.5));
    std::printf("  now: the first /api/plays request (builds the index) %8.2f ms\n", firstRequest);
    std::printf("  now: later /api/plays requests (100 plays)      median %8.2f ms, max %.2f ms\n",
                percentile(later, 0.5), percentile(later, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [SECONDS]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const Installation installation = Installation::open(QString::fromLocal8Bit(argv[1]));
    std::printf(
        "veltra status page: the 50 ms tick for %d s without and with 200 requests/s from 20 clients\n",
        seconds);
    const Figures baseline = run(installation, seconds, false);
    const Figures served = run(installation, seconds, true);
    const double added = served.lateP99 - baseline.lateP99;
    const bool lateOk = added <= 2.0, underrunsOk = served.underruns == 0, pageOk = served.firstPageMax < 10.0;
    std::printf("targets: lateness p99 %+.2f ms beside the baseline (within 2 ms): %s; underruns %llu (0): %s; "
                "the page's first answer at most %.2f ms (under 10 ms): %s\n",
                added, lateOk ? "met" : "NOT MET", served.underruns, underrunsOk ? "met" : "NOT MET",
                served.firstPageMax, pageOk ? "met" : "NOT MET");
    plays();
    return 0;
}
