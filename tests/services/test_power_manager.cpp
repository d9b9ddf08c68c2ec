/*
 * Tests PowerManager and PowerAssertion against services on a private D-Bus session bus, with a
 * countdown that moves only when the test calls tick(). The fixture opens one connection for the
 * services and one for the manager, so their calls really cross the bus. A typical test registers
 * a service, calls makeManager(), sets a mode, waits for the answer, and then compares the
 * manager's state with the calls the service recorded. Replies and notifications arrive through
 * the event loop, so tests wait for them and do not check right after a call.
 */
#include <gtest/gtest.h>

#include <optional>

#include "l10n/L10n.h"
#include "services/PowerManager.h"
#include "services/TestSessionBus.h"
#include "support/TestSupport.h"

using TestBus::Answer;
using TestSupport::waitUntil;

namespace {

// The countdown stepped by the test instead of the clock.
class ManualTicker : public CountdownTicker {
public:
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    // Sends up to `times` ticks, and looks at the active flag before each one. When a tick makes
    // the manager stop the countdown, the remaining ticks are dropped, as with a stopped clock.
    void tick(int times = 1)
    {
        for (int i = 0; i < times && m_active; ++i)
            emit ticked();
    }

private:
    bool m_active = false;
};

class PowerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare status texts word for word, so the language is fixed first.
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        // Two connections keep the service and the client apart as they would be in two processes.
        serviceConnection = bus.connect();
        clientConnection = bus.connect();
        ASSERT_TRUE(serviceConnection.isConnected());
        ASSERT_TRUE(clientConnection.isConnected());
    }

    // A manager on the test's bus; the service (if any) must be registered first.
    void makeManager(int callTimeoutMs = 1000)
    {
        auto assertion = std::make_unique<PowerAssertion>(clientConnection);
        assertion->setCallTimeout(callTimeoutMs);
        auto owned = std::make_unique<ManualTicker>();
        // Ownership moves to the manager in the next statement, so the plain pointer is kept here
        // for the tests to step the countdown. It must not be used after the manager is destroyed
        // or replaced.
        ticker = owned.get();
        manager = std::make_unique<PowerManager>(std::move(assertion), std::move(owned));
        // Set to zero before connecting, so the count covers this manager alone.
        notifications = 0;
        QObject::connect(manager.get(), &PowerManager::stateChanged, [this] { ++notifications; });
    }

    // Lets queued notifications and bus traffic arrive.
    void settle()
    {
        // The queued call joins the end of the manager's event queue. Events posted to the manager
        // earlier are therefore delivered before `reached` turns true.
        bool reached = false;
        QMetaObject::invokeMethod(
            manager.get(), [&] { reached = true; }, Qt::QueuedConnection);
        waitUntil([&] { return reached; });
    }

    // Reduces the recorded calls to their names, so that a whole sequence can be compared at once.
    QStringList methods(const QList<TestBus::Call> &calls) const
    {
        QStringList names;
        for (const TestBus::Call &call : calls)
            names << call.method;
        return names;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // manager goes while its connection and the daemon still exist, and the bus goes last.
    TestBus::SessionBus bus;
    // QDBusConnection has no default constructor, so both start out unconnected and SetUp replaces
    // them.
    QDBusConnection serviceConnection{QString()};
    QDBusConnection clientConnection{QString()};
    ManualTicker *ticker = nullptr;
    std::unique_ptr<PowerManager> manager;
    int notifications = 0;
};

TEST_F(PowerManagerTest, FifteenMinutesCountDownToOffAndGiveTheInhibitBack)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    makeManager();
    // The mode and the 900 seconds are in place as soon as the call returns. Only the inhibit has
    // to be waited for.
    manager->setMode(AwakeMode::timer(15));
    EXPECT_EQ(manager->currentMode(), AwakeMode::timer(15));
    EXPECT_EQ(manager->remainingSeconds(), 900);
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    ASSERT_EQ(screenSaver.calls.size(), 1);
    EXPECT_EQ(screenSaver.calls[0].method, "Inhibit");
    EXPECT_EQ(screenSaver.calls[0].arguments.value(0).toString(), "Brimvale");
    EXPECT_EQ(screenSaver.calls[0].arguments.value(1).toString(), "Brimvale Keep Awake");
    EXPECT_EQ(manager->statusText(), "Awake: 15m");

    ticker->tick(59);
    EXPECT_EQ(manager->statusText(), "Awake: 15m"); // 14 min 1 s left rounds up
    // The 60th tick leaves 840 seconds, exactly 14 minutes, so the rounded-up figure drops only
    // now.
    ticker->tick();
    EXPECT_EQ(manager->statusText(), "Awake: 14m");
    // 840 - 839 leaves one second, which still shows as a full minute and not as 0.
    ticker->tick(839);
    EXPECT_EQ(manager->remainingSeconds(), 1);
    EXPECT_EQ(manager->statusText(), "Awake: 1m");
    // The 900th tick ends the countdown, and the manager turns itself off without a call from
    // outside.
    ticker->tick();

    EXPECT_EQ(manager->currentMode(), AwakeMode::off());
    EXPECT_EQ(manager->remainingSeconds(), 0);
    EXPECT_FALSE(manager->isCountingDown());
    EXPECT_EQ(manager->statusText(), "");
    // The mode is off at once, but the UnInhibit still has to cross the bus, so its effect is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return screenSaver.active.isEmpty(); }));
    EXPECT_EQ(methods(screenSaver.calls), QStringList({"Inhibit", "UnInhibit"}));
}

TEST_F(PowerManagerTest, NotifiesAfterTheCallAndEveryTenthSecondOnly)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    makeManager();
    manager->setMode(AwakeMode::timer(1));
    EXPECT_EQ(notifications, 0); // posted, not sent from within the call
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    // Lets the notifications from setting the mode and getting the inhibit arrive before the count
    // is cleared. They would otherwise be taken for those of the countdown.
    settle();
    notifications = 0;

    // 60 - 9 leaves 51, and no second so far was a multiple of ten. The next tick reaches 50 and
    // notifies. The ten after it pass 49 to 41 silently and notify at 40.
    ticker->tick(9); // 51 s left
    settle();
    EXPECT_EQ(notifications, 0);
    ticker->tick(); // 50 s left
    settle();
    EXPECT_EQ(notifications, 1);
    ticker->tick(10); // 40 s left
    settle();
    EXPECT_EQ(notifications, 2);
}

TEST_F(PowerManagerTest, HoldsExactlyOneInhibitAcrossModeChanges)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    makeManager();

    manager->setMode(AwakeMode::indefinite());
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    EXPECT_EQ(manager->statusText(), "Awake: Always Awake");
    EXPECT_FALSE(manager->isCountingDown());
    // Remembers the first cookie, so the test can tell a new inhibit from the old one kept on.
    const uint first = *screenSaver.active.begin();

    manager->setMode(AwakeMode::timer(30));
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    EXPECT_EQ(screenSaver.active.size(), 1);
    // The old inhibit is given back before the new one is requested, as the list at the end shows.
    // Once the new one is held, the first cookie must be gone.
    EXPECT_FALSE(screenSaver.active.contains(first));
    ticker->tick(100);
    EXPECT_EQ(manager->remainingSeconds(), 1700);

    // The same timer again starts over with a fresh inhibit.
    manager->setMode(AwakeMode::timer(30));
    // Back to the full 30 minutes, although 100 seconds had already been counted down.
    EXPECT_EQ(manager->remainingSeconds(), 1800);
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    EXPECT_EQ(screenSaver.active.size(), 1);

    // A running timer stops when the mode goes to indefinite.
    manager->setMode(AwakeMode::indefinite());
    EXPECT_FALSE(manager->isCountingDown());
    EXPECT_EQ(manager->remainingSeconds(), 0);
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    EXPECT_EQ(screenSaver.active.size(), 1);
    EXPECT_EQ(manager->statusText(), "Awake: Always Awake");

    manager->setMode(AwakeMode::off());
    ASSERT_TRUE(waitUntil([&] { return screenSaver.active.isEmpty(); }));
    // Four modes that keep the machine awake give four pairs. The strict alternation shows that
    // two inhibits were not held at the same time, even between modes.
    EXPECT_EQ(methods(screenSaver.calls), QStringList({"Inhibit", "UnInhibit", "Inhibit", "UnInhibit", "Inhibit",
                                                       "UnInhibit", "Inhibit", "UnInhibit"}));
}

TEST_F(PowerManagerTest, OffWhileOffCallsNothingButStillNotifies)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    makeManager();
    manager->setMode(AwakeMode::off());
    settle();
    // Exactly one notification, even though neither the mode nor the bus changed.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(screenSaver.calls.isEmpty());
    EXPECT_EQ(manager->statusText(), "");
}

TEST_F(PowerManagerTest, RefusedInhibitShowsNothingButTheTimerStillEnds)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    screenSaver.answer = Answer::refuse;
    makeManager();
    for (const AwakeMode mode : {AwakeMode::indefinite(), AwakeMode::timer(2)}) {
        // The record grows over both rounds, so each round waits for one more call than there was
        // before it.
        const qsizetype callsBefore = screenSaver.calls.size();
        manager->setMode(mode);
        ASSERT_TRUE(waitUntil([&] { return screenSaver.calls.size() > callsBefore; }));
        settle();
        EXPECT_FALSE(manager->holdsAssertion());
        EXPECT_EQ(manager->statusText(), "");
        // The chosen mode stays recorded although the service refused. Only the status text
        // depends on holding an inhibit.
        EXPECT_EQ(manager->currentMode(), mode);
    }
    // Two minutes are 120 ticks. The countdown runs without an inhibit and still switches the mode
    // off.
    ticker->tick(120);
    EXPECT_EQ(manager->currentMode(), AwakeMode::off());
    EXPECT_FALSE(manager->isCountingDown());
}

TEST_F(PowerManagerTest, NoServiceOnTheBusMeansNoAssertion)
{
    // Neither the portal nor the screen saver is on this bus: the answer is "none", and soon.
    PowerAssertion assertion(clientConnection);
    // The optional separates "no answer yet" from an answer of 0, which stands for no assertion.
    std::optional<PowerAssertion::Id> answer;
    assertion.create("Brimvale", "Brimvale Keep Awake", [&](PowerAssertion::Id id) { answer = id; });
    EXPECT_FALSE(answer.has_value()); // never answered from within the call
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 0u);
    EXPECT_EQ(assertion.heldCount(), 0);

    // The manager records the mode and shows nothing while nothing is held.
    makeManager();
    manager->setMode(AwakeMode::indefinite());
    settle();
    EXPECT_EQ(manager->currentMode(), AwakeMode::indefinite());
    EXPECT_FALSE(manager->holdsAssertion());
    EXPECT_EQ(manager->statusText(), "");
}

TEST_F(PowerManagerTest, NoSessionBusAtAllMeansNoAssertion)
{
    // No connection was opened under this name, so the object is a disconnected one and calls on
    // it cannot reach a bus.
    PowerAssertion assertion(QDBusConnection(QStringLiteral("not-connected")));
    std::optional<PowerAssertion::Id> answer;
    assertion.create("Brimvale", "Brimvale Keep Awake", [&](PowerAssertion::Id id) { answer = id; });
    // Even where failure could be known at once, the answer comes later through the event loop.
    // Callers can rely on create() returning before their callback runs.
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 0u);
}

TEST_F(PowerManagerTest, ServiceThatNeverAnswersDoesNotHoldUpTheEventLoop)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    screenSaver.answer = Answer::never;
    makeManager();
    manager->setMode(AwakeMode::indefinite());
    // setMode returned without an answer; the event loop keeps running and delivers the call.
    EXPECT_EQ(manager->currentMode(), AwakeMode::indefinite());
    ASSERT_TRUE(waitUntil([&] { return screenSaver.unanswered.size() == 1; }));
    // A call posted to the manager has to run while the service still owes its answer. It would
    // not if the manager were blocking on the reply.
    bool ranMeanwhile = false;
    QMetaObject::invokeMethod(
        manager.get(), [&] { ranMeanwhile = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return ranMeanwhile; }));
    EXPECT_FALSE(manager->holdsAssertion());
    EXPECT_EQ(manager->statusText(), "");

    // The call gives up after its timeout and counts as no assertion.
    PowerAssertion assertion(clientConnection);
    // A short timeout keeps the test quick, and the 5 second wait below leaves ample room for it.
    assertion.setCallTimeout(200);
    std::optional<PowerAssertion::Id> answer;
    assertion.create("Brimvale", "Brimvale Keep Awake", [&](PowerAssertion::Id id) { answer = id; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, 0u);
    // One call from the manager and one from this assertion. A call that has timed out stays in
    // the list, because only the service's side keeps it.
    EXPECT_EQ(screenSaver.unanswered.size(), 2);
}

TEST_F(PowerManagerTest, AnswerArrivingAfterTheModeChangedIsGivenBack)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    screenSaver.answer = Answer::never;
    // The longer timeout keeps the first call open until the late grant below. With a short one
    // the call could give up first, and the reply would find nobody waiting.
    makeManager(5000);
    manager->setMode(AwakeMode::indefinite());
    ASSERT_TRUE(waitUntil([&] { return screenSaver.unanswered.size() == 1; }));
    manager->setMode(AwakeMode::off());
    // The grant makes a cookie active for a mode that has already ended. If the manager ignored
    // the reply, the service would keep that inhibit, so it has to answer with an UnInhibit.
    screenSaver.grantLate(screenSaver.unanswered.takeFirst());
    ASSERT_TRUE(waitUntil([&] { return methods(screenSaver.calls).contains("UnInhibit"); }));
    EXPECT_TRUE(screenSaver.active.isEmpty());
    EXPECT_FALSE(manager->holdsAssertion());
    EXPECT_EQ(manager->statusText(), "");
}

TEST_F(PowerManagerTest, PortalIsPreferredWhereOneAnswers)
{
    // Both services share one connection and would both grant, so the result shows the manager's
    // choice and not what was available.
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    TestBus::PortalService portal(serviceConnection);
    makeManager();
    manager->setMode(AwakeMode::indefinite());
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    ASSERT_EQ(portal.calls.size(), 1);
    EXPECT_EQ(portal.calls[0].method, "Inhibit");
    EXPECT_EQ(portal.calls[0].arguments.value(1).toUInt(), 8u); // idle
    EXPECT_EQ(portal.active.size(), 1);
    EXPECT_EQ(manager->statusText(), "Awake: Always Awake");

    manager->setMode(AwakeMode::off());
    ASSERT_TRUE(waitUntil([&] { return portal.active.isEmpty(); }));
    // A portal inhibit ends by closing its request path, not by returning a cookie.
    EXPECT_EQ(portal.calls.last().method, "Close");
    // The screen saver must not be asked at all. A second inhibit there would remain after the
    // portal's was closed.
    EXPECT_TRUE(screenSaver.calls.isEmpty());
}

TEST_F(PowerManagerTest, DestroyedManagerGivesItsInhibitBack)
{
    TestBus::ScreenSaverService screenSaver(serviceConnection);
    makeManager();
    manager->setMode(AwakeMode::indefinite());
    ASSERT_TRUE(waitUntil([&] { return manager->holdsAssertion(); }));
    // The release is sent during destruction. The client connection belongs to the fixture and
    // lives on, so the message can still go out.
    manager.reset();
    ASSERT_TRUE(waitUntil([&] { return screenSaver.active.isEmpty(); }));
}

TEST(AwakeModeTest, EqualByCaseAndMinutes)
{
    EXPECT_EQ(AwakeMode::timer(15), AwakeMode::timer(15));
    EXPECT_NE(AwakeMode::timer(15), AwakeMode::timer(30));
    // A timer of zero minutes is still a timer. Comparing the minutes alone could make it equal to
    // off.
    EXPECT_NE(AwakeMode::timer(0), AwakeMode::off());
    EXPECT_EQ(AwakeMode::indefinite(), AwakeMode::indefinite());
    EXPECT_NE(AwakeMode::indefinite(), AwakeMode::off());
}

TEST(PowerManagerShared, StartsOffWithNothingToShow)
{
    // Uses the process-wide instance outside the fixture, so no test bus is involved. It holds
    // only while no other test in the process changes that instance's mode.
    PowerManager &shared = PowerManager::shared();
    EXPECT_EQ(&shared, &PowerManager::shared());
    EXPECT_EQ(shared.currentMode(), AwakeMode::off());
    EXPECT_EQ(shared.remainingSeconds(), 0);
    EXPECT_EQ(shared.statusText(), "");
}

} // namespace
