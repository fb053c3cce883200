#include "hostaddresses.h"

#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAddressEntry>

#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include "windows/adapters.h"

#include <QtCore/QThread>
#endif

namespace netid {

QList<QNetworkInterface> hostInterfaces()
{
    return QNetworkInterface::allInterfaces();
}

// QNetworkInterface::allAddresses() would be the obvious call, but since
// Qt 5 it skips interfaces that are not up, and the report lists those too.
QVector<QHostAddress> hostAddresses(const QList<QNetworkInterface> &interfaces)
{
    QVector<QHostAddress>::size_type count = 0;
    for (const QNetworkInterface &interface : interfaces)
        count += interface.addressEntries().size();
    QVector<QHostAddress> addresses;
    addresses.reserve(count);
    for (const QNetworkInterface &interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
    }
    return addresses;
}

namespace {

QStringList *heldMessages = nullptr;

void holdMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    heldMessages->append(message);
}

// What Qt prints while it is alive is held back instead, for netid to
// word as its own or to pass on.
class HeldQtMessages {
public:
    HeldQtMessages() : m_previous(qInstallMessageHandler(holdMessage))
    {
        heldMessages = &m_messages;
    }
    ~HeldQtMessages()
    {
        qInstallMessageHandler(m_previous);
        heldMessages = nullptr;
    }
    HeldQtMessages(const HeldQtMessages &) = delete;
    HeldQtMessages &operator=(const HeldQtMessages &) = delete;

    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_messages;
    QtMessageHandler m_previous;
};

// Qt words a failed system call as "Could not create AF_NETLINK socket
// (Address family not supported by protocol)": the system's reason is in
// the parentheses. A message of another shape is the reason as it stands.
QString systemReason(const QString &message)
{
    const auto open = message.lastIndexOf(QLatin1String(" ("));
    if (open < 0 || !message.endsWith(QLatin1Char(')')))
        return message;
    return message.mid(open + 2, message.size() - open - 3);
}

struct Answer {
    HostNetwork network;
    QStringList messages;
};

Answer askOnce()
{
    const HeldQtMessages held;
    Answer answer;
    answer.network.interfaces = hostInterfaces();
    answer.network.addresses = hostAddresses(answer.network.interfaces);
    answer.messages = held.messages();
#ifdef Q_OS_WIN
    if (answer.network.addresses.isEmpty()) {
        if (auto addresses = addressesWithoutPrefixes())
            answer.network.addresses = std::move(*addresses);
    }
#endif
    return answer;
}

#ifdef Q_OS_WIN
bool isFailure(const HostNetwork &network)
{
    return network.addresses.isEmpty();
}
// Qt 5.15 turns any error of GetAdaptersAddresses() into an empty list, and
// asks only once more when the adapters outgrew its buffer (as they can
// while one comes up). A few more tries, a short while apart, ride out such
// a moment; a query that still fails is a failure, not an empty report.
constexpr int tries = 5;
constexpr unsigned long pauseMs = 20;
void pause()
{
    QThread::msleep(pauseMs);
}
#else
bool isFailure(const HostNetwork &network)
{
    return network.interfaces.isEmpty();
}
constexpr int tries = 1;
void pause() { }
#endif

} // namespace

std::optional<HostNetwork> readHostNetwork(QString *reason)
{
    for (int attempt = 1;; ++attempt) {
        Answer answer = askOnce();
        if (!isFailure(answer.network)) {
            // A warning on the way to a good answer is Qt's to give.
            for (const QString &message : std::as_const(answer.messages))
                std::fprintf(stderr, "%s\n", qPrintable(message));
            return std::move(answer.network);
        }
        if (attempt == tries) {
            if (!answer.messages.isEmpty())
                *reason = systemReason(answer.messages.first());
            return std::nullopt;
        }
        pause();
    }
}

} // namespace netid
