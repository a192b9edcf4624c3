// The legacy scope's HTTP stream client, answered with arbitrary bytes: a
// status line and headers or none, any body, then the close. Whatever the head
// says, the attempt ends (a failed connect or a lost stream), only whole images
// are published, and nothing crashes. A server on loopback gives each input as
// the answer to one request.

#include "fuzz_support.h"
#include "loopback_answer_server.h"

#include "core/ivro_scope/ivro_scope_stream_client.h"
#include "core/support/shared_qobject.h"
#include "core/support/tasks.h"

using namespace ivro;
using namespace ivro::fuzz;
using namespace std::chrono_literals;

namespace {

LoopbackAnswerServer* server = nullptr;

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
    server->answer = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));

    IvroScopeStreamTimings timings;
    timings.connectTimeout = 3000ms;
    timings.idleTimeout = 3000ms;
    timings.frameWatchdog = 3000ms;
    timings.reconnectDelay = 3600s; // one attempt per input
    auto client =
        makeShared<IvroScopeStreamClient>(QStringLiteral("127.0.0.1"), server->server.serverPort(), timings);
    int frames = 0;
    QObject::connect(client.get(), &IvroScopeStreamClient::rawFrame, [&](const QByteArray& jpeg) {
        FUZZ_CHECK(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"),
                   "image does not run from FF D8 to FF D9");
        FUZZ_CHECK(jpeg.size() >= 4 && jpeg.size() <= 0x500000, "image size out of range");
        ++frames;
    });

    bool started = false;
    auto start = [](std::shared_ptr<IvroScopeStreamClient> c, bool& done) -> QCoro::Task<> {
        co_await c->start();
        done = true;
    };
    auto running = start(client, started);
    runUntil([&] { return started && client->state() == IvroScopeConnectionState::reconnecting; }, 10s);
    FUZZ_CHECK(started, "start did not come back");
    FUZZ_CHECK(client->state() == IvroScopeConnectionState::reconnecting,
               "the attempt did not end with the answer");

    bool stopped = false;
    auto stop = [](std::shared_ptr<IvroScopeStreamClient> c, bool& done) -> QCoro::Task<> {
        co_await c->stop();
        done = true;
    };
    auto stopping = stop(client, stopped);
    client->dispose();
    runUntil([&] { return stopped; }, 2s);
    FUZZ_CHECK(stopped, "stop did not come back");
    FUZZ_CHECK(client->state() == IvroScopeConnectionState::disconnected, "not disconnected after stop");
    return 0;
}
