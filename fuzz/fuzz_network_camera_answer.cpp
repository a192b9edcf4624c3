// The network camera's two HTTP clients (motion-JPEG stream and snapshot),
// answered with arbitrary bytes: a status line and headers or none, any body,
// then the close. The first input byte picks the client. Every attempt ends, only
// whole images are published, a snapshot is never larger than its limit, and stop
// always comes back. A server on loopback gives each input as the answer.

#include "fuzz_support.h"
#include "loopback_answer_server.h"

#include "core/netcam/network_mjpeg_stream_client.h"
#include "core/netcam/network_snapshot_client.h"
#include "core/support/shared_qobject.h"

using namespace ivro;
using namespace ivro::fuzz;
using namespace std::chrono_literals;

namespace {

LoopbackAnswerServer* server = nullptr;

template <typename Client> void exercise(std::shared_ptr<Client> client) {
    QObject::connect(client.get(), &Client::rawFrame, [](const QByteArray& jpeg) {
        FUZZ_CHECK(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"),
                   "image does not run from FF D8 to FF D9");
        FUZZ_CHECK(jpeg.size() >= 4 && jpeg.size() <= 0x500000, "image size out of range");
    });
    bool started = false;
    auto start = [](std::shared_ptr<Client> c, bool& done) -> QCoro::Task<> {
        co_await c->start();
        done = true;
    };
    auto running = start(client, started);
    runUntil([&] { return started; }, 10s);
    FUZZ_CHECK(started, "start did not come back");
    bool stopped = false;
    auto stop = [](std::shared_ptr<Client> c, bool& done) -> QCoro::Task<> {
        co_await c->stop();
        done = true;
    };
    auto stopping = stop(client, stopped);
    client->dispose();
    runUntil([&] { return stopped; }, 2s);
    FUZZ_CHECK(stopped, "stop did not come back");
    FUZZ_CHECK(client->state() == NetworkCameraState::disconnected, "not disconnected after stop");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureApplication();
    server = new LoopbackAnswerServer;
    if (!server->listen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool snapshot = data[0] & 1;
    server->answer = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    NetworkCameraAddress address;
    address.url = QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(server->server.serverPort()));
    address.userName = QStringLiteral("viewer");
    address.password = QStringLiteral("secret");
    NetworkCameraTimings timings;
    timings.connectTimeout = 3000ms;
    timings.idleTimeout = 3000ms;
    timings.frameWatchdog = 3000ms;
    timings.reconnectDelay = 3600s; // one attempt per input
    if (snapshot)
        exercise(makeShared<NetworkSnapshotClient>(address, nullptr, 3600s, timings));
    else
        exercise(makeShared<NetworkMjpegStreamClient>(address, nullptr, timings));
    return 0;
}
