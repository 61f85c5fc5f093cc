/*
 * Carries SIGINT and SIGTERM into the Qt event loop through a socket pair: the handler writes to
 * one end, and a notifier on the other drains it and emits Stop. When a last resort is armed, the
 * handler also sets an alarm, whose own handler ends the process without needing the loop. The
 * state is global because a signal handler gets no object; a g_pipe[0] of 0 or more marks it as
 * taken.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

// The last resort: only what a signal handler may touch.
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_count = 0;
unsigned g_afterFirst = 0;
unsigned g_afterSecond = 0;
const char* g_line = nullptr;
size_t g_lineLength = 0;
int g_status = 0;

extern "C" void OnStopSignal(int)
{
    const char c = 1;
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    if (g_armed) {
        // With delays of 10 and 3, the first signal sets a 10-second alarm and the second replaces
        // it with 3 seconds from then, as a process has one alarm.
        g_count = g_count + 1;
        ::alarm(g_count == 1 ? g_afterFirst : g_afterSecond);
    }
    errno = saved;
}

extern "C" void OnLastResort(int)
{
    if (g_line) {
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, g_line, g_lineLength);
    }
    ::_exit(g_status);
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The socket does not block, so the loop ends once it is empty. Signals that came in
        // together give a single Stop.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        Q_EMIT Stop();
    });
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void StopSignals::SetLastResort(unsigned afterFirst, unsigned afterSecond, const char* line, int status)
{
    if (!m_notifier)
        return;
    // Disarmed while the values change, so that a signal in between cannot set an alarm from half
    // of them.
    g_armed = 0;
    g_afterFirst = afterFirst;
    g_afterSecond = afterSecond;
    g_line = line;
    g_lineLength = line ? std::strlen(line) : 0;
    g_status = status;
    g_count = 0;
    struct sigaction sa {};
    sa.sa_handler = OnLastResort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    g_armed = 1;
}

void StopSignals::Disarm()
{
    if (!g_armed)
        return;
    g_armed = 0;
    ::alarm(0);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    if (g_armed) {
        Disarm();
        std::signal(SIGALRM, SIG_DFL);
    }
    // The default actions return before the sockets close, so that the handler never writes to a
    // closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
