#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_portalcommunicator into corpus/.

Each input is what a peer sends on one connection: frames of the message
block syntax in 16-bit characters (high byte first), announced by
":length{N}" or, with an object behind the text, ":serial{N}". The large
cases are requests of 1,000 and 10,000 file parts, a request nested 3,000
levels deep, and counts announced far beyond the bytes that follow.
Run it again after changing it; the files are kept in the tree.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def wide(text):
    return text.encode('utf-16-be')


def frame(text, obj=b'', length=None):
    header = ':serial{' if obj else ':length{'
    n = 2 * len(text) if length is None else length
    return wide(header + str(n) + '}' + text) + b'\0\0' + obj


def message(kind, body=''):
    return (':message{:version{:int{1}}:header{:version{:int{1}}:type{:int{%d}}:subtype{:int{0}}}'
            ':pinfo{:version{:int{1}}:pid{:int{0}}:jid{:int{0}}}:body{:version{:int{1}}%s}}' % (kind, body))


def request(handle, inner):
    return message(50, ':uint{%d}' % handle + inner)


def text(value):
    return ':text{' + value + '}:tend{}'


def portal_string(value):
    return b'\nstring=%d,' % len(value) + wide(value)


def header(name, version):
    return b'\nversion=%d,' % len(name) + name.encode() + b',%d\n' % version


FILTER = 'QEL_PortalCommunicator::AllowedMessageFilter'
DEFAULT_FILTER = 'QEL_PortalCommunicator::DefaultAllowedMessageFilter'


def allowed_filter(notice):
    return (b'\n(' + portal_string(FILTER) + header('QEL_Serializable', 1) + header(FILTER, 1) +
            b'\nint=%d\n' % notice + b'\n)')


def default_filter(flags, numbers):
    body = (header('QEL_Serializable', 1) + header(FILTER, 1) + b'\nint=0\n' + header(DEFAULT_FILTER, 1) +
            b'\nint=%d\n' % flags + portal_string('refused') + b'\nint=9300\n' + b'\nint=%d\n' % len(numbers) +
            b''.join(b'\nint=%d\n' % n for n in numbers) + b'\nint=1\n' + portal_string(FILTER))
    return b'\n(' + portal_string(DEFAULT_FILTER) + body + b'\n)'


def version_object():
    return (b'\n(' + portal_string('QEL_Version') + header('QEL_Serializable', 1) + header('QEL_Version', 1) +
            portal_string('trevle') + b'\nuint=1\n\nuint=2\n\nuint=3\n\nuint=4\n' + b'\n)')


def backup_request(parts):
    files = ''.join(':part{:int{%d}:int{0}%s%s%s:double{0.0}}' %
                    (i, text('/oracle/C11/sapdata3/c11_%d/c11.data' % i), text('C11A0KD7F3Z9Q2X1'), text(''))
                    for i in range(parts))
    body = (':list{:parts{:int{%d}}' % parts + files + '}' + text('') + text('SERVER_A') + text('C11') +
            text('secret') + text('') + ':int{0}' + text(''))
    return message(103, body)


def nested(levels):
    inner = message(54)
    for level in range(levels):
        inner = request(level + 1, inner)
    return inner


CASES = {
    'sync-request': frame(request(1, message(54))),
    'log-record': frame(message(53, text('a line from the peer') + ':int{1204}:int{1}')),
    'object-request': frame(request(2, message(52)), version_object()),
    'echoed-object': frame(request(3, message(52)), allowed_filter(1)),
    'peer-filter-stops-dispatching': frame(message(52), default_filter(8, [53])),
    'peer-filter-stops-sending': frame(message(52), default_filter(16, [])) + frame(request(4, message(54))),
    'answer-nobody-waits-for': frame(message(51, ':uint{77}:int{0}:int{5}')),
    'error-answer': frame(message(51, ':uint{1}:int{1}:int{0}' + text('failed') + ':int{9300}')),
    'unknown-type': frame(message(225)) + frame(request(5, message(225))),
    'numbered-log': frame(message(117, text('x') + ':int{1204}')),
    'delete-request': frame(message(109, ':list{:parts{:int{0}}}:int{0}:int{0}' + text('') * 5)),
    'backup-request-1000-parts': frame(backup_request(1000)),
    'backup-request-10000-parts': frame(backup_request(10000)),
    'request-in-a-request': frame(nested(2)),
    'requests-nested-3000-levels': frame(nested(3000)),
    # 41 bytes: a class name of 64 MiB announced.
    'class-name-of-64-mib': frame('', b'\n(\nstring=33554000,'),
    'frame-of-64-mib-announced': wide(':length{67108000}:message{'),
    'frame-cut-in-the-middle': frame(request(6, message(54)))[:60],
    'list-count-beyond-the-text': frame(message(103, ':list{:parts{:int{2000000000}}}')),
}

if __name__ == '__main__':
    corpus = os.path.join(HERE, 'corpus')
    os.makedirs(corpus, exist_ok=True)
    for name, data in CASES.items():
        with open(os.path.join(corpus, name), 'wb') as out:
            out.write(data)
