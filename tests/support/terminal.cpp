#include "terminal.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace {

std::vector<char *> c_strings(const QList<QByteArray> &list)
{
    std::vector<char *> out;
    for (const QByteArray &s : list)
        out.push_back(const_cast<char *>(s.constData()));
    out.push_back(nullptr);
    return out;
}

bool echo_off(int master)
{
    termios t{};
    return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, QByteArray &into)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, int(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

}  // namespace

TerminalResult run_in_terminal(const QString &program, const QStringList &args, const QStringList &env,
                               const QString &workdir, const QList<TerminalAnswer> &answers, int deadline_ms)
{
    TerminalResult r;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env) {
        const int eq = kv.indexOf(QLatin1Char('='));
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    // Everything the child needs is ready before the fork.
    QList<QByteArray> argv{program.toLocal8Bit()};
    for (const QString &a : args)
        argv << a.toLocal8Bit();
    QList<QByteArray> envp;
    for (const QString &kv : e.toStringList())
        envp << kv.toLocal8Bit();
    const QByteArray dir = workdir.toLocal8Bit();
    std::vector<char *> c_argv = c_strings(argv);
    std::vector<char *> c_envp = c_strings(envp);

    int master = -1;
    int slave = -1;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0)
        return r;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (slave > 2)
            ::close(slave);
        if (::chdir(dir.constData()) == 0)
            ::execve(c_argv[0], c_argv.data(), c_envp.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(master);
        ::close(out[0]);
        ::close(err[0]);
        return r;
    }

    QElapsedTimer clock;
    clock.start();
    int searched_from = 0;
    bool master_open = true, out_open = true, err_open = true;
    int status = 0;
    bool exited = false;
    while (clock.elapsed() < deadline_ms) {
        if (r.answered < answers.size()) {
            const TerminalAnswer &a = answers.at(r.answered);
            const int at = r.screen.indexOf(a.prompt, searched_from);
            // The prompt is written before echo is turned off, and turning it off drops what
            // was typed before: wait for both.
            if (at >= 0 && echo_off(master)) {
                const QByteArray typed = a.line + '\n';
                if (::write(master, typed.constData(), size_t(typed.size())) == typed.size()) {
                    searched_from = at + a.prompt.size();
                    ++r.answered;
                }
            }
        }
        pollfd fds[3] = {{master_open ? master : -1, POLLIN, 0},
                         {out_open ? out[0] : -1, POLLIN, 0},
                         {err_open ? err[0] : -1, POLLIN, 0}};
        ::poll(fds, 3, 10);
        if (master_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            master_open = drain(master, r.screen);
        if (out_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            out_open = drain(out[0], r.out);
        if (err_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            err_open = drain(err[0], r.err);
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        if (exited && !out_open && !err_open)
            break;
    }
    for (pollfd last{master, POLLIN, 0}; master_open && ::poll(&last, 1, 0) > 0;)
        master_open = drain(master, r.screen);
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    r.finished = exited;
    r.crashed = exited && WIFSIGNALED(status);
    r.exit_code = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(master);
    ::close(out[0]);
    ::close(err[0]);
    return r;
}
