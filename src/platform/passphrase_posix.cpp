#include "platform/passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

Result<QByteArray> read_hidden_line(const QString &prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Result<QByteArray>::fail(
            FailureKind::Local,
            QStringLiteral("no terminal to read the passphrase from; set TONQUILL_SIGNING_PASSPHRASE"));
    const QByteArray p = prompt.toUtf8();
    (void)!::write(fd, p.constData(), size_t(p.size()));
    termios saved{};
    const bool have_terminal = ::tcgetattr(fd, &saved) == 0;
    if (have_terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (line.endsWith('\r'))
        line.chop(1);
    if (have_terminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    return Result<QByteArray>::ok(line);
}
