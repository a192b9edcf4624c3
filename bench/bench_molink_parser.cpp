// MoLink stream parser throughput against a plain memcpy of the same bytes, and
// the number of heap allocations steady streaming makes.
//
// The stream is framed 1280x720 JPEGs held in memory and handed to the parser's
// buffer in 16 KiB chunks, as a socket would. The peer copies the same chunks
// with memcpy into a second buffer of the stream's size. Every malloc in the process is counted
// (QByteArray allocates with malloc, not operator new), so the figure covers Qt
// as well as our code; the parser should make exactly three per frame: the
// header, payload and trailer arrays its exact reads return.
#include "core/molink/molink_config.h"
#include "core/molink/molink_socket_buffer.h"
#include "core/molink/molink_stream_parser.h"

#include <QCoreApplication>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Counting allocations: the program's own malloc, forwarding to glibc's. Not
// with sanitizers, which bring their own allocator.
#if defined(__SANITIZE_ADDRESS__)
#define IVRO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IVRO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef IVRO_COUNT_ALLOCATIONS
#define IVRO_COUNT_ALLOCATIONS 1
#endif

static std::atomic<unsigned long long> g_allocations{0};

#if IVRO_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}
#endif

using namespace ivro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int width = 1280, height = 720;
constexpr qsizetype chunkSize = 16 * 1024;

// A camera-like picture: smooth gradients with fine noise, so the JPEG has the
// size a real 720p frame has at this quality.
QByteArray makeJpeg(int seed) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    unsigned state = 12345u + unsigned(seed) * 7919u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = int((state >> 16) & 31) - 16;
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = (unsigned char)std::clamp((x + seed * 40) % 256 + noise, 0, 255);
            p[1] = (unsigned char)std::clamp((y * 2 + seed * 10) % 256 + noise, 0, 255);
            p[2] = (unsigned char)std::clamp(((x + y) / 3) % 256 + noise, 0, 255);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

QByteArray frame(const QByteArray& jpeg, quint32 number) {
    QByteArray header(32, '\0');
    const quint32 n = quint32(jpeg.size());
    std::memcpy(header.data(), &number, 4);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((n >> (8 * i)) & 0xFF);
    QByteArray payload = jpeg;
    payload[payload.size() / 2] = char(~uchar(payload[payload.size() / 2]));
    return MoLinkConfig::boundaryStart() + header + payload + QByteArrayLiteral("BoundaryE");
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct ParserResult {
    double seconds = 0;
    unsigned long long frames = 0;
    unsigned long long allocations = 0;
    bool intact = true;
};

// Feeds `passes` copies of the stream to one parser; the first pass warms the
// buffer up and is not measured.
ParserResult runParser(const QByteArray& stream, int passes, const QList<QByteArray>& jpegs) {
    ParserResult result;
    MoLinkSocketBuffer buffer;
    MoLinkStreamParser parser(MoLinkConfig::boundaryStart(), QByteArray(9, '\0'), {}, {});
    unsigned long long frames = 0;
    bool intact = true;
    auto task = parser.parse(
        buffer, [] { return true; },
        [&](QByteArray jpeg) {
            // Cheap check on every frame, full compare on a few.
            const QByteArray& expected = jpegs[qsizetype(frames % quint64(jpegs.size()))];
            if (jpeg.size() != expected.size() || (frames % 97 == 0 && jpeg != expected))
                intact = false;
            ++frames;
        });
    const auto feed = [&] {
        for (qsizetype at = 0; at < stream.size(); at += chunkSize)
            buffer.addChunk(QByteArrayView(stream).sliced(at, std::min(chunkSize, stream.size() - at)));
    };
    feed();
    const unsigned long long framesBefore = frames;
    const unsigned long long allocationsBefore = g_allocations.load();
    const auto start = Clock::now();
    for (int pass = 1; pass < passes; ++pass)
        feed();
    result.seconds = seconds(Clock::now() - start);
    result.allocations = g_allocations.load() - allocationsBefore;
    result.frames = frames - framesBefore;
    result.intact = intact;
    buffer.endOfStream();
    return result;
}

// The peer: the same chunks copied to the same offsets of a second buffer as
// large as the stream, as a plain copy of the stream would.
double runMemcpy(const QByteArray& stream, int passes) {
    std::vector<char> target(size_t(stream.size()));
    // Called through a pointer the compiler cannot see through: otherwise it
    // merges the chunk loop into one large copy, which is not what a stream of
    // 16 KiB reads costs.
    static void* (*volatile copy)(void*, const void*, size_t) = std::memcpy;
    const auto start = Clock::now();
    for (int pass = 1; pass < passes; ++pass)
        for (qsizetype at = 0; at < stream.size(); at += chunkSize)
            copy(target.data() + at, stream.constData() + at,
                 size_t(std::min(chunkSize, stream.size() - at)));
    const double elapsed = seconds(Clock::now() - start);
    static volatile char sink = 0;
    sink = sink + target[target.size() / 2];
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<QByteArray> jpegs;
    QByteArray stream;
    for (int i = 0; i < 8; ++i) {
        jpegs << makeJpeg(i);
        stream += frame(jpegs.last(), quint32(i));
    }
    const int passes = 1 + 60;
    const double megabytes = double(stream.size()) * (passes - 1) / 1e6;

    // Rounds alternate the two so a busy neighbour on the machine hits both
    // alike; the best round of each is the least disturbed figure.
    std::vector<double> ratios;
    ParserResult last;
    double bestParser = 0, bestMemcpy = 0;
    for (int round = 0; round < 9; ++round) {
        const double copy = runMemcpy(stream, passes);
        last = runParser(stream, passes, jpegs);
        const double parserMBps = megabytes / last.seconds;
        const double memcpyMBps = megabytes / copy;
        bestParser = std::max(bestParser, parserMBps);
        bestMemcpy = std::max(bestMemcpy, memcpyMBps);
        ratios.push_back(parserMBps / memcpyMBps);
        std::printf("round %d: parser %8.0f MB/s  memcpy %8.0f MB/s  ratio %.2f\n", round + 1, parserMBps,
                    memcpyMBps, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "stream: %d framed 1280x720 JPEGs, %.1f KB each on average, %lld-byte chunks, %.0f MB per round\n",
        int(jpegs.size()), double(stream.size()) / jpegs.size() / 1024.0, (long long)chunkSize, megabytes);
    std::printf("best rounds: parser %.0f MB/s, memcpy %.0f MB/s, ratio of bests %.2f\n", bestParser,
                bestMemcpy, bestParser / bestMemcpy);
    std::printf("median ratio parser/memcpy: %.2f (goal >= 0.25)\n", ratios[ratios.size() / 2]);
    std::printf("frames parsed in the last round: %llu, intact: %s\n", last.frames,
                last.intact ? "yes" : "NO");
#if IVRO_COUNT_ALLOCATIONS
    std::printf(
        "heap allocations in the last round: %llu = %.2f per frame (the three exact-read arrays: 3)\n",
        last.allocations, double(last.allocations) / double(std::max(1ULL, last.frames)));
#else
    std::printf("heap allocations: not counted under sanitizers\n");
#endif
    return last.intact ? 0 : 1;
}
