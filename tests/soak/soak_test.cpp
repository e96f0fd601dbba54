// SPDX-License-Identifier: MIT
// The terminal left running over the simulated device: no crash, memory flat after warm-up,
// no descriptor or handle left behind (the fixture checks those two when the window is gone).
#include "terminalsession.h"

#include "logview/logview.h"

#include <QCheckBox>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace e2e {
namespace {

// The build sets the length, which the tests' time-outs follow.
constexpr int ReplugCycles = SOAK_REPLUG_CYCLES;
constexpr std::chrono::seconds MixDuration(SOAK_MIX_SECONDS);

constexpr long MaxGrowth = 8l << 20;

// AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing there;
// LeakSanitizer checks for leaks in that build instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryMeaningful = false;
#else
constexpr bool ResidentMemoryMeaningful = true;
#endif

class Soak : public TerminalTest
{
protected:
    // Resident memory of the terminal's side: the log is emptied first, and what devsim's
    // record of the run takes in this same process is left out.
    long footprint()
    {
        form->Memo1->Clear();
        QTest::qWait(1);
        for (const Request &r : machine().requests(Counted)) {
            if (r.pending())
                break;
            ++Counted;
            RecordBytes += static_cast<long>(sizeof(Request) + r.data.capacity());
        }
        return residentBytes() - RecordBytes;
    }

    void expectFlat(long warm)
    {
        const long growth = footprint() - warm;
        std::printf("resident memory grew %ld kB after warm-up; devsim's record holds %ld kB\n",
                    growth >> 10, RecordBytes >> 10);
        if (ResidentMemoryMeaningful) {
            EXPECT_LT(growth, MaxGrowth);
        }
    }

    std::size_t Counted = 0;
    long RecordBytes = 0;
};

TEST_F(Soak, UnplugAndReplugCycles)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    long warm = 0;
    char line[64];
    for (int cycle = 1; cycle <= ReplugCycles; ++cycle) {
        machine().unplug(*device);
        ASSERT_TRUE(waitForStatus(NotConnected)) << "cycle " << cycle;
        std::snprintf(line, sizeof line, "cycle %d: plugged in again\r\n", cycle);
        device->queueOutput(line);
        machine().replug(device);
        ASSERT_TRUE(waitForStatus(Connected)) << "cycle " << cycle;
        if (cycle == 10)
            warm = footprint();
    }
    ASSERT_TRUE(waitUntilDrained(*device));
    expectFlat(warm);
    const handlespy::Lives handles = handleLives();
    EXPECT_EQ(handles.opens, ReplugCycles + 1);
    EXPECT_EQ(handles.closes, ReplugCycles) << "one close for each lost device";
}

// The cable pulled and plugged in again at random moments, 0 to 200 ms apart, from another
// thread as a hand would, so that unplugs fall into searches too: between the rescan that
// lists the node and the open. A handle opened on a node already gone has no descriptor, and
// each transfer on it fails with EBADF; the terminal must neither show such a handle as
// connected nor poll it. What the terminal met is printed for the record.
TEST_F(Soak, PlugAndUnplugAtRandomAlsoDuringTheSearch)
{
    // Opens of a node just gone fail, and umockdev's preload keeps a descriptor for each.
    checkDescriptors = !machine().capabilities().refusedOpensCostDescriptors;
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    const std::size_t firstEvent = handlespy::eventCount();
    std::atomic<int> cycles = 0;
    std::jthread hand([&](std::stop_token stop) {
        std::mt19937 random{20261217};
        std::uniform_int_distribution<int> gap(0, 200);
        while (!stop.stop_requested() && cycles < ReplugCycles) {
            machine().unplug(*device);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            machine().replug(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            ++cycles;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return cycles >= 10; }, 120s));
    const long warm = footprint();
    ASSERT_TRUE(
        waitUntil([&] { return cycles == ReplugCycles; }, std::chrono::seconds(3 * ReplugCycles)));
    hand.join();
    // What the program met, from its own calls: each opening of a handle a life of its own
    // (a closed handle's address comes back with a later one).
    struct Life
    {
        int polls = 0;
        int deadPolls = 0; // answered EBADF: the handle has no descriptor
    };
    std::vector<Life> lives;
    std::map<const void *, std::size_t> lifeOf;
    std::map<int, int> pollErrors;
    int refused = 0;
    int closedUnpolled = 0; // the link found the node gone at the open and closed the handle
    for (const handlespy::Event &event : handlespy::events(firstEvent)) {
        if (event.kind == handlespy::Event::Open) {
            if (!event.handle)
                ++refused;
            lifeOf[event.handle] = lives.size();
            lives.emplace_back();
            continue;
        }
        if (event.kind == handlespy::Event::Search || !lifeOf.contains(event.handle))
            continue;
        Life &life = lives[lifeOf[event.handle]];
        if (event.kind == handlespy::Event::Close) {
            closedUnpolled += life.polls == 0;
            lifeOf.erase(event.handle);
        } else if (event.result < 0) {
            ++life.polls;
            ++pollErrors[-event.result];
            life.deadPolls += event.result == -EBADF;
        } else {
            ++life.polls;
        }
    }
    const auto dead = std::ranges::count_if(lives, [](const Life &l) { return l.deadPolls > 0; });
    int deadPolls = 0;
    for (const Life &life : lives)
        deadPolls += life.deadPolls;
    std::printf("%d cycles: %zu searches, %zu usb_open calls (%d refused), %d handles closed "
                "unpolled, %td handles on a node already gone (shown as connected), %d polls on "
                "those\n",
                ReplugCycles, searches().size(), lives.size(), refused, closedUnpolled, dead,
                deadPolls);
    std::printf("failed polls:");
    for (const auto &[error, count] : pollErrors)
        std::printf(" %s %d", strerrorname_np(error), count);
    std::printf("\n");
    EXPECT_EQ(dead, 0) << "handles opened on a node already gone, each shown as connected";
    EXPECT_EQ(deadPolls, 0) << "polls on a handle without a node";
    device->queueOutput("still here\r\n");
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device))
        << status().toStdString() << "; the last request: " << devsim::describe(requests().back());
    EXPECT_TRUE(form->Memo1->text().endsWith("still here\r\n"));
    expectFlat(warm);

    const handlespy::Lives handles = handleLives();
    EXPECT_EQ(handles.opens, handles.closes + 1);
}

// What the device does next, drawn at random (with a fixed seed, so a failure repeats).
class Mix
{
public:
    Mix(devsim::Device &device, QCheckBox &hex) : m_device(device), m_hex(hex) {}

    void step(QWidget &log)
    {
        const int roll = m_random() % 100;
        if (roll < 50)
            lines(1 + m_random() % 8);
        else if (roll < 65)
            burst(16 + m_random() % 600);
        else if (roll < 75)
            stall(std::chrono::milliseconds(100 + m_random() % 500));
        else if (roll < 80)
            silence();
        else if (roll < 90)
            m_hex.setChecked(!m_hex.isChecked());
        else
            QTest::keyClick(&log, static_cast<char>('a' + m_random() % 26));
        QTest::qWait(static_cast<int>(50 + m_random() % 250));
    }

    // Ends a stall or silence that is still on.
    void calm() { m_device.setPollAnswer(devsim::Answer::Normal); }

private:
    void lines(unsigned count)
    {
        char line[96];
        for (unsigned i = 0; i < count; ++i, ++m_line) {
            std::snprintf(line, sizeof line,
                          "[%8u] soak: sensor=%u value=%u flags=0x%04x state=running\r\n", m_line,
                          m_line % 7, static_cast<unsigned>(m_random() % 100000),
                          m_line * 31 % 65536);
            m_device.queueOutput(line);
        }
    }

    void burst(unsigned size)
    {
        std::string bytes;
        for (unsigned i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(m_random() % 256));
        m_device.queueOutput(bytes);
    }

    void stall(std::chrono::milliseconds time)
    {
        m_device.setPollAnswer(devsim::Answer::Stall);
        QTest::qWait(static_cast<int>(time.count()));
        calm();
    }

    // One poll left to its time-out; not more often than every 15 s, or there is little else.
    void silence()
    {
        if (Clock::now() - m_lastSilence < 15s)
            return;
        m_lastSilence = Clock::now();
        m_device.setPollAnswer(devsim::Answer::Silent);
        QTest::qWait(300);
        calm();
    }

    devsim::Device &m_device;
    QCheckBox &m_hex;
    std::mt19937 m_random{20251216};
    unsigned m_line = 0;
    Clock::time_point m_lastSilence;
};

TEST_F(Soak, MixOfDataStallsAndSilence)
{
    auto device = plug();
    device->setEcho(true);
    start();
    ASSERT_NO_FATAL_FAILURE(showWithFocusOnTheLog());
    ASSERT_TRUE(waitForStatus(Connected));
    Mix mix(*device, *form->CheckBox1);
    const auto begin = Clock::now();
    long warm = 0;
    for (auto now = begin; now - begin < MixDuration; now = Clock::now()) {
        mix.step(*form->Memo1);
        if (!warm && now - begin > MixDuration / 6)
            warm = footprint();
    }
    mix.calm();
    // Still working: a silent poll runs out, the device is found again, all its output is
    // fetched, and then a last line shows.
    ASSERT_TRUE(waitForStatus(Connected, 20s));
    ASSERT_TRUE(waitUntilDrained(*device, 30s));
    form->CheckBox1->setChecked(false);
    device->queueOutput("soak end\r\n");
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_TRUE(form->Memo1->text().contains("soak end\r\n"));
    expectFlat(warm);
}

} // namespace
} // namespace e2e
