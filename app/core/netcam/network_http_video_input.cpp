/*
 * Asks an HTTP camera address what it sends and, if that is a video container, keeps the same
 * answer open as a byte source. open() sends the request, waits for headers and a few body bytes,
 * and classifies them; any outcome but video closes the connection. For video, _pump() then moves
 * bytes from the reply into the feed, driven by new data, the reply's end and room in the feed.
 * resolveNetworkCamera() wraps this for a camera choice and hands the open input on with it.
 */
#include "core/netcam/network_http_video_input.h"

#include "core/support/shared_qobject.h"
#include "core/support/waker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace ivro {

namespace {

// Enough of the body to tell a container by its first bytes.
constexpr qint64 kSniffBytes = 12;

// A prefix shorter than the mark does not match, so nothing is read past its end. The cast matters
// where char is signed: 0xA3 would otherwise compare as a negative number.
bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> magic) {
    if (bytes.size() < qsizetype(magic.size()))
        return false;
    qsizetype at = 0;
    for (const unsigned char expected : magic) {
        if (static_cast<unsigned char>(bytes[at++]) != expected)
            return false;
    }
    return true;
}

bool looksLikeVideoContainer(const QByteArray& prefix) {
    // MPEG-TS packets start with the sync byte; MP4 with a box whose type is
    // ftyp (or a fragment's moof/styp); FLV and Matroska with their own marks.
    if (startsWith(prefix, {0x47}))
        return true;
    // An MP4 box begins with a four-byte length, so its type sits at bytes 4 to 7. A prefix that
    // ends earlier gives a shorter slice, which matches none of the names.
    const QByteArray box = prefix.mid(4, 4);
    if (box == "ftyp" || box == "styp" || box == "moof")
        return true;
    return startsWith(prefix, {'F', 'L', 'V', 0x01}) || startsWith(prefix, {0x1A, 0x45, 0xDF, 0xA3});
}

} // namespace

NetworkCameraContent networkCameraContentOf(const QByteArray& contentType, const QByteArray& prefix) {
    // Parameters and case are dropped: "Video/MP2T; x=1" becomes "video/mp2t". split() returns at
    // least one item even for an empty type, so first() is valid.
    const QByteArray type = contentType.trimmed().toLower().split(';').first().trimmed();
    if (type.startsWith("multipart/") || type.startsWith("image/"))
        return NetworkCameraContent::pictures;
    if (type.startsWith("video/") || type == "application/mp2t" || type == "application/mp4")
        return NetworkCameraContent::video;
    // Servers of bare JPEGs and of MPEG-TS alike say octet-stream, or nothing:
    // the first bytes tell them apart.
    if (type.isEmpty() || type == "application/octet-stream" || type == "binary/octet-stream")
        return looksLikeVideoContainer(prefix) ? NetworkCameraContent::video : NetworkCameraContent::pictures;
    // Anything else goes to the picture clients, which say what it is.
    return NetworkCameraContent::pictures;
}

NetworkHttpVideoInput::NetworkHttpVideoInput(NetworkCameraAddress address,
                                             std::shared_ptr<CertificatePins> pins)
    : _access(new NetworkCameraHttpAccess(std::move(address), std::move(pins))),
      _http(new QNetworkAccessManager(this)) {
    _access->setParent(this);
    // A finished reply may still hold bytes that _pump() has to hand over, so deletion is left to
    // close().
    _http->setAutoDeleteReplies(false);
}

NetworkHttpVideoInput::~NetworkHttpVideoInput() {
    close();
}

void NetworkHttpVideoInput::close(const QString& reason) {
    // The feed is closed before the abort so that it ends with the caller's reason. abort() emits
    // finished at once; clearing _reply and disconnecting first keeps that from running _pump().
    if (_feed)
        _feed->close(reason);
    _feed.reset();
    _freshFeed.reset();
    if (QNetworkReply* reply = _reply.data()) {
        _reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QCoro::Task<NetworkCameraProbeResult> NetworkHttpVideoInput::open(std::chrono::milliseconds timeout) {
    // Holds the object while the coroutine is suspended, even if the last outside owner lets go.
    auto self = shared_from_this();
    close();
    NetworkCameraProbeResult result;
    result.url = _access->requestUrl();
    QNetworkRequest request;
    _access->prepare(request);
    // Only the connection's start is timed: a stream has no end to wait for.
    QPointer<QNetworkReply> reply = _http->get(request);
    _reply = reply;
    // Past this the reply stops reading and TCP holds the camera back.
    reply->setReadBufferSize(256 * 1024);
    _access->watch(*_http, *reply);
    // Shared, because the connection below can outlive this coroutine's frame.
    auto sslProblems = std::make_shared<bool>(false);
    connect(reply.data(), &QNetworkReply::sslErrors, this,
            [sslProblems](const QList<QSslError>& errors) { *sslProblems = !errors.isEmpty(); });

    const auto status = [&reply] {
        return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    };
    // A status other than 200 settles the matter at once, while a 200 waits for 12 body bytes:
    // with 5 there, the wait goes on until more arrive, the reply finishes or the time is up.
    const auto told = [&] {
        return !reply || reply->isFinished() ||
               (status().isValid() && (status().toInt() != 200 || reply->bytesAvailable() >= kSniffBytes));
    };
    bool answered = false;
    {
        Waker waker;
        waker.watch(reply.data(), &QNetworkReply::readyRead);
        waker.watch(reply.data(), &QNetworkReply::metaDataChanged);
        waker.watch(reply.data(), &QNetworkReply::finished);
        answered = co_await waitUntil(waker, timeout, told);
    }
    // close() or a newer open() ran during the wait. _reply may now belong to that newer call, so
    // this path must not call close().
    if (!reply || reply != _reply) {
        result.problem = QStringLiteral("stopped");
        co_return result;
    }
    // Tested before the timeout result: a 200 whose body is slow is still classified, by its
    // Content-Type and whatever bytes have come. The problem text is taken before close() gives up
    // the reply.
    if (!status().isValid()) {
        result.problem = answered ? _access->requestFailure(*reply)
                                  : QStringLiteral("no answer within %1 s").arg(timeout.count() / 1000.0);
        close();
        co_return result;
    }
    result.url = reply->url().adjusted(QUrl::RemoveUserInfo);
    // Headers arrived although certificate errors were reported, so watch() must have ignored them
    // for a matching pin.
    result.pinnedCertificate = *sslProblems;
    if (status().toInt() != 200) {
        result.problem = _access->answerProblem(*reply);
        close();
        co_return result;
    }
    // peek() leaves the bytes in the reply, so the feed gets the container from its very first
    // byte.
    result.content = networkCameraContentOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                                            reply->peek(kSniffBytes));
    if (result.content != NetworkCameraContent::video) {
        close();
        co_return result;
    }
    _feed = std::make_shared<AvByteFeed>();
    // Both point to one feed: _feed is for pushing, _freshFeed is given away once by
    // takeFreshFeed().
    _freshFeed = _feed;
    connect(reply.data(), &QNetworkReply::readyRead, this, &NetworkHttpVideoInput::_pump);
    connect(reply.data(), &QNetworkReply::finished, this, &NetworkHttpVideoInput::_pump);
    connect(_feed.get(), &AvByteFeed::roomAgain, this, &NetworkHttpVideoInput::_pump, Qt::QueuedConnection);
    // Bytes, or even the end of the reply, may have come before these connections existed and
    // would not be signalled again.
    _pump();
    co_return result;
}

void NetworkHttpVideoInput::_pump() {
    if (!_reply || !_feed)
        return;
    // Room is asked for before each chunk of at most 64 KiB: 150 KiB waiting goes over as 64, 64
    // and 22. When the feed is full the rest stays in the reply until roomAgain.
    while (_feed->hasRoom() && _reply->bytesAvailable() > 0)
        _feed->push(_reply->read(64 * 1024));
    // Finished is said once, maybe while bytes still wait for room: the feed
    // ends when the last of them is handed over.
    if (!_reply->isFinished() || _reply->bytesAvailable() > 0)
        return;
    // A server that simply hangs up counts as a normal end, with an empty reason.
    const QString reason =
        _reply->error() == QNetworkReply::NoError || _reply->error() == QNetworkReply::RemoteHostClosedError
            ? QString()
            : _access->requestFailure(*_reply);
    _feed->close(reason);
}

QCoro::Task<NetworkCameraChoice> resolveNetworkCamera(NetworkCameraChoice choice,
                                                      std::shared_ptr<CertificatePins> pins,
                                                      std::chrono::milliseconds timeout) {
    if (choice.address.protocol != NetworkCameraProtocol::http)
        co_return choice;
    auto input = makeShared<NetworkHttpVideoInput>(choice.address, std::move(pins));
    const NetworkCameraProbeResult answer = co_await input->open(timeout);
    // Otherwise the choice goes back unchanged and the probe's problem text is dropped; open() has
    // already closed the connection.
    if (answer.content == NetworkCameraContent::video) {
        choice.address.protocol = NetworkCameraProtocol::httpVideo;
        choice.httpInput = std::move(input);
    }
    co_return choice;
}

} // namespace ivro
