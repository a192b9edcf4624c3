// Writes the seed corpora of the fuzz targets, one folder per target, made from
// the formats the code itself produces: the simulator's pictures and MoLink
// frames, the command builder's packets, the gate store's own files. Run at
// build time: make_fuzz_seeds OUTPUT_FOLDER.

#include "core/encrypted/encrypted_pkt.h"
#include "core/encrypted/encrypted_wifi_password_gate_store.h"
#include "core/media/turbo_jpeg.h"
#include "frame_source.h"
#include "mjpeg_http_server.h"
#include "molink_camera_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace ivro;

namespace {

// Set once by main from its argument before a seed function runs; seed reads it to build each
// path.
QString outputRoot;
int written = 0;

// Creates the target's folder when it is missing and replaces a file of the same name, so a second
// run refreshes the corpus but leaves files of other names in place. A failed open or a short
// write ends the process with status 1, so main's closing line is printed only when no call failed
// that way.
void seed(const char* target, const QString& name, const QByteArray& bytes) {
    const QString folder = outputRoot + '/' + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + '/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    ++written;
}

// Low byte first, the order Reader::number reads: 300 becomes 2C 01. Higher bits are dropped, so a
// length of 65536 would be written as 0; callers keep lengths below that.
QByteArray u16(qsizetype value) {
    return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char((value >> 8) & 0xFF));
}
QByteArray u32(quint32 value) {
    return u16(value & 0xFFFF) + u16(value >> 16);
}

// Pictures as the simulator makes them, and a few other JPEG kinds.
QList<QByteArray> pictures() {
    // The order matters to callers: moLinkSeeds takes the first three for its round trip and
    // httpSeeds the first one or two, all of them simulator frames.
    QList<QByteArray> out;
    devsim::FramePattern small({64, 48}, 85);
    out << small.frame(0) << small.frame(1);
    devsim::FramePattern larger({160, 120}, 60);
    out << larger.frame(7);
    // The conversion fixes the byte order to R, G, B, A, which the encoder is told below; the row
    // stride is passed separately from the width.
    const QImage image = devsim::FramePattern({48, 32}).render(3).convertToFormat(QImage::Format_RGBA8888);
    for (const bool progressive : {false, true}) {
        for (const turbo::Subsampling sampling : {turbo::Subsampling::S444, turbo::Subsampling::Gray}) {
            out << turbo::encode(image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                                 turbo::PixelFormat::Rgba, {75, sampling, progressive});
        }
    }
    return out;
}

void moLinkSeeds(const QList<QByteArray>& jpegs) {
    QByteArray stream;
    // The index doubles as the frame's number, so the numbers rise from 0 without gaps.
    for (int i = 0; i < jpegs.size(); ++i)
        stream += devsim::MoLinkCameraDevice::frameBytes(jpegs[i], quint32(i));
    // Arbitrary-bytes mode, in three chunkings, with the faults the simulator makes.
    for (const quint8 chunks : {0, 4, 6})
        seed("fuzz_molink_stream", QStringLiteral("frames-%1").arg(chunks),
             QByteArray(1, 0) + char(chunks) + stream);
    // 5242881 is 5 MiB plus one byte. Whole frames follow directly, so the input has good data
    // after the bad header.
    seed("fuzz_molink_stream", "bad-length",
         QByteArray(1, 0) + char(3) + devsim::MoLinkCameraDevice::headerOnly(5242881) + stream);
    seed("fuzz_molink_stream", "stray-marker", QByteArray(1, 0) + char(1) + "BoundaryS" + stream);
    // Round-trip mode: the payloads themselves.
    QByteArray payloads;
    // Each payload is its 16-bit length and then its bytes, so a picture used here must stay below
    // 65536 bytes.
    for (const QByteArray& jpeg : jpegs.mid(0, 3))
        payloads += u16(jpeg.size()) + jpeg;
    seed("fuzz_molink_stream", "round-trip", QByteArray(1, 1) + char(2) + payloads);
}

void packetSeeds() {
    // The packets are joined with nothing between them, numbered 0 to 5 in the order listed.
    QByteArray requests;
    quint32 sequence = 0;
    for (const char* command :
         {"netcfg_get WIFI_SSID", "netcfg_get WIFI_PASSWORD", "netcfg_get WIFI_PASSWORD_CHANGE",
          "netcfg_set WIFI_PASSWORD Fresh-Pass-2024", "netcfg_save", "sysreset"})
        requests += buildEncryptedCmdRequest(QString::fromLatin1(command), sequence++);
    seed("fuzz_encrypted_pkt", "requests", QByteArray(1, 0) + char(4) + requests);
    // Replies as the scope frames them: type 2, the request's sequence; a push notice.
    QByteArray records;
    const QList<std::pair<quint8, QByteArray>> replies{{2, "{\"WIFI_SSID\":\"IvroScope-5A01\"}"},
                                                       {2, "{\"WIFI_PASSWORD\":\"70319046\"}"},
                                                       {2, "{\"WIFI_PASSWORD_CHANGE\":\"0\"}"},
                                                       {2, "{\"result\":\"ok\"}"},
                                                       {2, {}},
                                                       {3, "{\"event\":\"photo\"}"},
                                                       {1, "netcfg_get WIFI_SSID"}};
    quint32 number = 0;
    // A record is 7 bytes of type, number and length, then the payload. The empty reply is the
    // fifth, so it comes out as 02 04 00 00 00 00 00 with nothing after it.
    for (const auto& [type, payload] : replies)
        records += QByteArray(1, char(type)) + u32(number++) + u16(payload.size()) + payload;
    seed("fuzz_encrypted_pkt", "replies", QByteArray(1, 1) + char(1) + records);
}

// Content-Length counts the picture alone, not the line break after it. No closing boundary is
// written: the body just stops after the last part.
QByteArray multipart(const QList<QByteArray>& jpegs) {
    QByteArray body;
    for (const QByteArray& jpeg : jpegs)
        body += QByteArray("--") + devsim::MjpegHttpServer::boundary +
                "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
                "\r\n\r\n" + jpeg + "\r\n";
    return body;
}

void cutterSeeds(const QList<QByteArray>& jpegs) {
    // Literal steps of a multipart body, then the long runs the cutter bounds.
    QByteArray steps;
    const QByteArray body = multipart(jpegs);
    // 60000 keeps each piece within the 16-bit length; a piece of 70000 would be announced as
    // 4464. A body of 130000 bytes gives steps of 60000, 60000 and 10000.
    for (qsizetype at = 0; at < body.size(); at += 60000) {
        const QByteArray piece = body.mid(at, 60000);
        steps += QByteArray(1, 0) + u16(piece.size()) + piece;
    }
    seed("fuzz_mjpeg_cutter", "multipart", QByteArray(1, 4) + steps);
    // Long runs: opcode bits 2-4 set, a count taken 192 times.
    const auto longRun = [](quint8 op, char fill, qsizetype bytes) {
        // The step takes four bytes however long the run is: 9,000,000 / 192 is a count of 46875,
        // and opcode 1 becomes 0x1D. The count has to fit 16 bits, which caps a run at 12,582,720
        // bytes.
        return QByteArray(1, char(op | 0x1C)) + fill + u16(bytes / 192);
    };
    seed("fuzz_mjpeg_cutter", "long-garbage", QByteArray(1, 4) + longRun(1, 'j', 9'000'000) + steps);
    seed("fuzz_mjpeg_cutter", "image-past-the-limit", QByteArray(1, 6) + longRun(2, 0x11, 6'000'000) + steps);
    seed("fuzz_mjpeg_cutter", "start-without-end",
         QByteArray(1, 0) + QByteArray(1, 3) + longRun(1, 0x22, 6'000'000) + steps);
    // The same opcodes without the multiplier bits, so the counts 5000 and 300 are plain. The last
    // step is a literal of four bytes, a JPEG end marker followed by a start marker.
    seed("fuzz_mjpeg_cutter", "short-runs",
         QByteArray(1, 2) + QByteArray(1, 3) + QByteArray(1, 1) + char(0x33) + u16(5000) + QByteArray(1, 2) +
             char(0x44) + u16(300) + QByteArray(1, 0) + u16(4) + QByteArray("\xFF\xD9\xFF\xD8", 4));
}

void jpegSeeds(const QList<QByteArray>& jpegs) {
    // No mode or chunk byte goes in front: the picture is the whole input.
    for (int i = 0; i < jpegs.size(); ++i)
        seed("fuzz_jpeg_header", QStringLiteral("picture-%1").arg(i), jpegs[i]);
}

void httpSeeds(const QList<QByteArray>& jpegs) {
    const QByteArray head =
        QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=") +
        devsim::MjpegHttpServer::boundary +
        "\r\nCache-Control: no-cache, no-store\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
    seed("fuzz_http_stream_head", "stream", head + multipart(jpegs.mid(0, 2)));
    seed("fuzz_http_stream_head", "not-found",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: "
         "close\r\n\r\n"
         "not found\n");
    seed("fuzz_http_stream_head", "http-1.0", "HTTP/1.0 200 OK\r\n\r\n" + multipart(jpegs.mid(0, 1)));

    // The network camera's clients: byte 0 picks the stream (even) or the snapshot client.
    seed("fuzz_network_camera_answer", "stream", QByteArray(1, 0) + head + multipart(jpegs.mid(0, 2)));
    seed("fuzz_network_camera_answer", "bare-jpegs",
         QByteArray(1, 0) + "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + jpegs.value(0) +
             jpegs.value(1));
    seed("fuzz_network_camera_answer", "snapshot",
         QByteArray(1, 1) + "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
             QByteArray::number(jpegs.value(0).size()) + "\r\n\r\n" + jpegs.value(0));
    seed("fuzz_network_camera_answer", "digest",
         QByteArray(1, 1) + "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"c\", nonce=\"n\", "
                            "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n");
    seed("fuzz_network_camera_answer", "page",
         QByteArray(1, 0) + "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n<p/>");
}

void addressSeeds() {
    const char* typed[] = {"192.168.1.20:8080/?action=stream",
                           "https://admin:p%40ss@cam.lan:8443/mjpeg",
                           "rtsp://user:pw@[fe80::1]:554/h264",
                           "camera.local",
                           "http://cam:0/",
                           "ftp://x/"};
    int i = 0;
    for (const char* text : typed)
        seed("fuzz_network_camera_address", QStringLiteral("typed-%1").arg(i++), QByteArray(text));
}

// Drops the result. The task must be finished on return, because gateSeeds reads the store's file
// straight afterwards.
template <typename T> void run(QCoro::Task<T> task) {
    // The gate store's operations finish without suspending.
    auto runner = [](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); };
    // A QCoro task starts running when it is called, so the operation is carried out within this
    // line.
    auto running = runner(std::move(task));
}

// Each seed is a snapshot of one file that the store keeps changing, so the order of the calls
// decides what the seeds hold. The folder is declared before the store, whose callback refers to
// it, and is removed with its contents at the end.
void gateSeeds() {
    QTemporaryDir folder;
    EncryptedWifiPasswordGateStore store([&folder] { return folder.path(); });
    const QString file = folder.filePath(QLatin1String(EncryptedWifiPasswordGateStore::fileName));
    // Opens the file anew on each call to see the latest state; if it cannot be opened, the seed
    // is left with its leading byte only.
    const auto current = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EncryptedWifiSettings factory{QStringLiteral("IvroScope-5A01"), QStringLiteral("70319046"),
                                  QStringLiteral("0")};
    run(store.markPending(QStringLiteral("192.168.5.1"), factory));
    seed("fuzz_gate_store", "pending", QByteArray(1, 0) + current());
    // This host was never marked pending, unlike the one cleared next.
    run(store.markCleared(QStringLiteral("10.0.0.7")));
    seed("fuzz_gate_store", "two-hosts", QByteArray(1, 1) + current());
    run(store.markCleared(QStringLiteral("192.168.5.1")));
    seed("fuzz_gate_store", "cleared", QByteArray(1, 0) + current());
    // What a hand-edited file may add: a password member, the mark before a key.
    seed("fuzz_gate_store", "hand-edited",
         QByteArray(1, 0) +
             "{\"192.168.5.1\": {\"pending\": true, \"ssid\": \"net\", \"password\": \"70319046\", "
             "\"passwordChange\": \"0\"}, \"\\ufeff10.0.0.7\": {\"pending\": true}}");
}

} // namespace

int main(int argc, char** argv) {
    // The simulator's pictures are drawn with QPainter.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    outputRoot = QString::fromLocal8Bit(argv[1]);
    const QList<QByteArray> jpegs = pictures();
    moLinkSeeds(jpegs);
    packetSeeds();
    cutterSeeds(jpegs);
    jpegSeeds(jpegs);
    addressSeeds();
    httpSeeds(jpegs);
    gateSeeds();
    std::printf("%d seeds in %s\n", written, argv[1]);
    return 0;
}
