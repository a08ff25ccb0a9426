#include "platform/korvane-socketdiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace korvane::platform {

namespace {

std::atomic<uint32_t> nextSequence{1};

int addressFamily(int32_t family)
{
    return family == 6 ? AF_INET6 : AF_INET;
}

}  // namespace

SocketDiagStep readSocketDiagAnswer(const void* pData, size_t size, uint32_t sequence, int32_t family,
                                    const std::function<bool(const SocketTableEntry&)>& take, int& error)
{
    error = 0;
    if (family != 4 && family != 6) {
        error = EINVAL;
        return SocketDiagStep::FAILED;
    }
    const auto* pBytes = static_cast<const unsigned char*>(pData);
    size_t at = 0;
    // Headers are copied out: the bytes need not be aligned for them.
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, pBytes + at, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) {
            error = EPROTO;
            return SocketDiagStep::FAILED;
        }
        const unsigned char* pBody = pBytes + at + NLMSG_HDRLEN;
        const size_t bodySize = header.nlmsg_len - NLMSG_HDRLEN;
        const size_t aligned = NLMSG_ALIGN(header.nlmsg_len);
        at = aligned < size - at ? at + aligned : size;
        if (header.nlmsg_seq != sequence) {
            continue;
        }
        if (header.nlmsg_type == NLMSG_DONE) {
            return SocketDiagStep::DONE;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr failure;
            if (bodySize < sizeof failure.error) {
                error = EPROTO;
                return SocketDiagStep::FAILED;
            }
            std::memcpy(&failure.error, pBody, sizeof failure.error);
            // An error message with 0 acknowledges; this question asks for none.
            error = failure.error < 0 ? -failure.error : EPROTO;
            return SocketDiagStep::FAILED;
        }
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) {
            continue;
        }
        inet_diag_msg record;
        if (bodySize < sizeof record) {
            error = EPROTO;
            return SocketDiagStep::FAILED;
        }
        std::memcpy(&record, pBody, sizeof record);
        if (record.idiag_family != addressFamily(family)) {
            error = EPROTO;
            return SocketDiagStep::FAILED;
        }
        SocketTableEntry entry;
        entry.family = family;
        // The kernel's words are the addresses' bytes in network order.
        std::memcpy(entry.localAddress, record.id.idiag_src, entry.addressLength());
        std::memcpy(entry.remoteAddress, record.id.idiag_dst, entry.addressLength());
        entry.localPort = ntohs(record.id.idiag_sport);
        entry.remotePort = ntohs(record.id.idiag_dport);
        entry.state = record.idiag_state;
        entry.uid = record.idiag_uid;
        if (take(entry)) {
            return SocketDiagStep::STOPPED;
        }
    }
    if (at != size) {
        error = EPROTO;
        return SocketDiagStep::FAILED;
    }
    return SocketDiagStep::MORE;
}

namespace {

// Sends the question (its header's length, type and sequence are filled in
// here) and hands the records of the kernel's answer to take until the
// answer ends, take stops it, or (for a question that is no dump) the first
// datagram of the answer has been read.
int ask(int32_t family, uint16_t flags, const inet_diag_req_v2& request,
        const std::function<bool(const SocketTableEntry&)>& take)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return errno;
    }
    // The kernel answers at once; a bound keeps a system that never does
    // from holding the caller, who then reads the text table.
    const timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

    const uint32_t sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question;
    std::memset(&question, 0, sizeof question);
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = flags;
    question.header.nlmsg_seq = sequence;
    question.request = request;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;

    int error = 0;
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = errno;
    } else if (static_cast<size_t>(sent) != sizeof question) {
        error = EIO;
    }
    // The kernel fills a datagram up to the size of the reader's buffer.
    std::vector<unsigned char> buffer(error == 0 ? 32 * 1024 : 0);
    while (error == 0) {
        sockaddr_nl sender;
        std::memset(&sender, 0, sizeof sender);
        iovec piece{buffer.data(), buffer.size()};
        msghdr message;
        std::memset(&message, 0, sizeof message);
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &message, 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            error = EMSGSIZE;
            break;
        }
        if (received == 0) {
            error = EPROTO;
            break;
        }
        if (message.msg_namelen < sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0) {
            continue;  // not the kernel's
        }
        const SocketDiagStep step =
            readSocketDiagAnswer(buffer.data(), static_cast<size_t>(received), sequence, family, take, error);
        // The answer to a question about one socket is one message, with
        // no end message after it.
        if (step != SocketDiagStep::MORE || (flags & NLM_F_DUMP) == 0) {
            break;
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

int querySocketDiag(int32_t family, uint32_t states, const std::function<bool(const SocketTableEntry&)>& take)
{
    if (family != 4 && family != 6) {
        return EINVAL;
    }
    inet_diag_req_v2 request;
    std::memset(&request, 0, sizeof request);
    request.sdiag_family = static_cast<uint8_t>(addressFamily(family));
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = states;
    return ask(family, NLM_F_REQUEST | NLM_F_DUMP, request, take);
}

int querySocketDiagOne(const SocketTableEntry& wanted, SocketTableEntry& found)
{
    if (wanted.family != 4 && wanted.family != 6) {
        return EINVAL;
    }
    inet_diag_req_v2 request;
    std::memset(&request, 0, sizeof request);
    request.sdiag_family = static_cast<uint8_t>(addressFamily(wanted.family));
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    // The kernel's words hold the addresses' bytes in network order.
    std::memcpy(request.id.idiag_src, wanted.localAddress, wanted.addressLength());
    std::memcpy(request.id.idiag_dst, wanted.remoteAddress, wanted.addressLength());
    request.id.idiag_sport = htons(wanted.localPort);
    request.id.idiag_dport = htons(wanted.remotePort);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    int records = 0;
    const int error = ask(wanted.family, NLM_F_REQUEST, request, [&](const SocketTableEntry& entry) {
        found = entry;
        ++records;
        return true;
    });
    if (error != 0) {
        return error;
    }
    return records == 1 ? 0 : EPROTO;
}

}  // namespace korvane::platform
