// Both programs on a pseudo-terminal, as a person sees them: each prompt is
// on the screen before a key is pressed, and the typed answer is echoed on
// the prompt's line.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs one program as the child on a pseudo-terminal and plays the person at its keyboard. The
// tests alternate shows() and type(), so that a key goes out only once its prompt has arrived,
// then compare the whole screen and collect the exit status last.
class Terminal {
public:
    explicit Terminal(const std::string& path)
    {
        // Returns twice: in the child, 0, with the terminal as its three standard streams; in the
        // parent, the child's id, with the controlling end in master_.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0)
            exec_program(path);
    }
    ~Terminal()
    {
        // Still set only when status() was not reached, as after a failed ASSERT: the child is
        // then killed and reaped, so that none outlives its test.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads the screen until it ends with `text`; false after ten seconds.
    bool shows(const std::string& text)
    {
        // One deadline for the whole wait: output that keeps coming does not renew it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Tested before reading, so text already at the end of the screen succeeds at once; one
        // that arrives in pieces matches when its last byte is in.
        while (!screen_.ends_with(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd fd{master_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char block[4096];
            const ssize_t n = ::read(master_, block, sizeof block);
            // On Linux, reading fails with EIO once the child has closed its side, which ends the
            // wait early.
            if (n <= 0)
                return false;
            screen_.append(block, static_cast<std::size_t>(n));
        }
        return true;
    }

    // A failed ASSERT leaves only this function; the calling test goes on.
    void type(const std::string& keys)
    {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    const std::string& screen() const { return screen_; }

    int status()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The id is reaped and may be given to another process, which the destructor must not
        // kill.
        pid_ = -1;
        // As a shell reports it: an exit gives its own code, death by SIGABRT (6) gives 134.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
};

} // namespace

TEST(Terminal, SquaresPromptsAndEchoesOnOneLine)
{
    const std::string prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";
    Terminal terminal(SQUARES);
    ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
    terminal.type("3\r"); // Enter sends a carriage return; the terminal makes it a line feed
    ASSERT_TRUE(terminal.shows("Das war's\r\n")) << terminal.screen();
    // shows() looked only at the end; this also catches anything extra or out of order before it.
    EXPECT_EQ(terminal.screen(),
              prompt + "3\r\nHier sind 3 Quadratzahlen:\r\n1 4 9 \r\nDas war's\r\n");
    EXPECT_EQ(terminal.status(), 0);
}

TEST(Terminal, AdderPromptsForEachNumberBeforeItIsTyped)
{
    const std::string first = "Bitte gib eine Zahl ein: ";
    const std::string second = "Bitte gib eine weitere Zahl ein: ";
    Terminal terminal(ADDER);
    ASSERT_TRUE(terminal.shows(first)) << terminal.screen();
    terminal.type("2\r");
    ASSERT_TRUE(terminal.shows(second)) << terminal.screen();
    terminal.type("3.5\r");
    ASSERT_TRUE(terminal.shows("Das Ergebnis ist: 5.500000.\r\n")) << terminal.screen();
    EXPECT_EQ(terminal.screen(),
              first + "2\r\n" + second + "3.5\r\nDas Ergebnis ist: 5.500000.\r\n");
    EXPECT_EQ(terminal.status(), 0);
}

TEST(Terminal, EndOfInputAtThePromptIsReportedOnItsLine)
{
    const std::string prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";
    Terminal terminal(SQUARES);
    ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
    // Typed on an empty line, it makes the program's read return zero bytes, and it leaves no mark
    // on the screen.
    terminal.type("\x04"); // Ctrl-D
    ASSERT_TRUE(terminal.shows("Fehler beim lesen des inputs.\r\n")) << terminal.screen();
    EXPECT_EQ(terminal.screen(), prompt + "Fehler beim lesen des inputs.\r\n");
    EXPECT_EQ(terminal.status(), 255);
}
