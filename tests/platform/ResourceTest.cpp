// Resource Manager, I/O devices, memory regions, connections and interrupts.
#include <cstring>
#include <string>

#include "platform/DriverServices.h"
#include "platform/Resources.h"
#include "platform/Semaphores.h"
#include "platform/Tasks.h"
#include "tests/support/VirtualTimeFixture.h"

using namespace rtos;

namespace {

// The state behind a device vector. The driver functions reach it through the vector's context
// pointer, so each test can have its own device on its stack.
struct FakeDevice {
    Value registers[4] = {};
    int creates = 0;
};

Error Create(IODeviceVector* device)
{
    static_cast<FakeDevice*>(device->context)->creates++;
    return Success;
}

Error ReadRegister(IODeviceVector* device, Value reg, Value* value)
{
    if (reg >= 4) {
        return 1;  // a driver's own refusal passes through unchanged
    }
    *value = static_cast<FakeDevice*>(device->context)->registers[reg];
    return Success;
}

Error WriteRegister(IODeviceVector* device, Value reg, Value value)
{
    // The bound keeps the access inside the four registers; the result 1 is what the caller of
    // WriteIODeviceRegister gets for register 9.
    if (reg >= 4) {
        return 1;
    }
    static_cast<FakeDevice*>(device->context)->registers[reg] = value;
    return Success;
}

class ResourceTest : public VirtualTimeFixture {};

}  // namespace

TEST_F(ResourceTest, DevicesAreFoundByNameWithThePassword)
{
    FakeDevice state;
    // The null entries are operations this driver lacks. Asking for the status below therefore
    // gives NotSupportedError rather than a call through a null pointer.
    IODeviceVector vector{"FakeDev0", &state, Create, ReadRegister, WriteRegister, nullptr, nullptr, nullptr};
    ASSERT_EQ(Success, RegisterIODeviceVector(&vector));
    EXPECT_EQ(ObjectInUseError, RegisterIODeviceVector(&vector));

    Object device = nullptr;
    // The two refusals differ: a known name with a wrong password gives PasswordError, an unknown
    // name with the right password gives ResourceNotAvailable.
    EXPECT_EQ(PasswordError, RequestResource(&device, "FakeDev0", "guess"));
    EXPECT_EQ(ResourceNotAvailable, RequestResource(&device, "NoDev", ResourceManagerPassword()));
    ASSERT_EQ(Success, RequestResource(&device, "FakeDev0", ResourceManagerPassword()));
    // The second request succeeds as well but must not create the device again, so the counter
    // stays at 1.
    ASSERT_EQ(Success, RequestResource(&device, "FakeDev0", ResourceManagerPassword()));
    EXPECT_EQ(1, state.creates);

    EXPECT_EQ(Success, WriteIODeviceRegister(device, 2, 0xA5));
    Value value = 0;
    EXPECT_EQ(Success, ReadIODeviceRegister(device, 2, &value));
    EXPECT_EQ(0xA5u, value);
    EXPECT_EQ(1, WriteIODeviceRegister(device, 9, 0));
    char buffer[4];
    EXPECT_EQ(NotSupportedError, ReadIODeviceStatus(device, 1, buffer, sizeof buffer));
}

TEST_F(ResourceTest, PasswordIsASetting)
{
    EXPECT_STREQ("!quirkbalancing", ResourceManagerPassword());
    // Registration is given the address of this memory, so it is static and stays valid after the
    // test body returns.
    static char region[16];
    RegisterMemoryRegion("_region", region, sizeof region);
    SetResourceManagerPassword("other");
    Object object = nullptr;
    EXPECT_EQ(PasswordError, RequestResource(&object, "_region", "!quirkbalancing"));
    EXPECT_EQ(Success, RequestResource(&object, "_region", "other"));
    // The password is a setting that other tests read, so it goes back to its first value here.
    SetResourceManagerPassword("!quirkbalancing");
}

TEST_F(ResourceTest, NotificationWakesTheWaiterAndOneIsKeptWithoutWaiter)
{
    FakeDevice state;
    IODeviceVector vector{"FakeDev1", &state, nullptr, ReadRegister, WriteRegister, nullptr, nullptr, nullptr};
    RegisterIODeviceVector(&vector);
    Object device = nullptr;
    RequestResource(&device, "FakeDev1", ResourceManagerPassword());
    // Two notifications without a waiter leave just one pending. The polling loop takes it, its
    // second poll times out, and the task then blocks without a limit, so the first run ends with
    // one wake-up.
    NotifyIODevice(&vector);
    NotifyIODevice(&vector);
    int wakeups = 0;
    spawn("waiter", 10, [&] {
        Time zero{0, 0};
        while (TimedSynchronousReceive(device, nullptr, &zero) == Success) {
            ++wakeups;
        }
        SynchronousReceive(device, nullptr);
        ++wakeups;
    });
    emulation::RunForever();
    EXPECT_EQ(1, wakeups);
    // This notification finds the task blocked in the unlimited receive and wakes it at 3 s, which
    // is also where the clock stops.
    emulation::ScheduleEvent(Time{3, 0}, [&] { NotifyIODevice(&vector); });
    emulation::RunForever();
    EXPECT_EQ(2, wakeups);
    EXPECT_DOUBLE_EQ(3.0, now());
}

TEST_F(ResourceTest, MemoryRegionGivesItsAddresses)
{
    static char region[4096];
    ASSERT_EQ(Success, RegisterMemoryRegion("_buf", region, sizeof region));
    size_t length = 0;
    EXPECT_EQ(region, FindMemoryRegion("_buf", &length));
    EXPECT_EQ(sizeof region, length);
    Object object = nullptr;
    ASSERT_EQ(Success, RequestResource(&object, "_buf", ResourceManagerPassword()));
    Address first = 0;
    Address last = 0;
    ASSERT_EQ(Success, MapMemoryRegion(object, &first, &last));
    EXPECT_EQ(reinterpret_cast<Address>(region), first);
    // The last address is inclusive: for 4096 bytes it is that of byte 4095, not one past the end.
    EXPECT_EQ(reinterpret_cast<Address>(region + 4095), last);
    Value attributes = 1;
    EXPECT_EQ(ObjectTypeError, GetMemoryRegionAttributes(nullptr, &attributes));
}

TEST_F(ResourceTest, ConnectionCarriesOneBufferEachWay)
{
    Connection server = nullptr;
    Connection clientEnd = nullptr;
    ASSERT_EQ(Success, CreateConnectionPair(&server, &clientEnd));
    Link link = nullptr;
    // The server keeps its end directly, while the other end is wrapped in a link and registered
    // by name. The client finds the link under that name and gets its connection from it through
    // CreateLink.
    ASSERT_EQ(Success, CreateLinkObject(clientEnd, &link));
    ASSERT_EQ(Success, RegisterResource(link, "TestConnection"));

    std::string served;
    // At priority 20 the server runs before the client and is already blocked in its receive when
    // the request is sent.
    spawn("server", 20, [&] {
        char request[32] = {};
        Buffer in{request, sizeof request, 0};
        SynchronousReceive(server, &in);
        // The texts travel without a terminating zero, 6 bytes for the request and 5 for the
        // answer, so the receiver must take the length from Transferred.
        served.assign(request, in.Transferred);
        char answer[] = "Ready";
        Buffer out{answer, 5, 0};
        Time limit{1, 0};
        TimedSynchronousSend(server, &out, &limit);
    });
    std::string answered;
    Error lateAnswer = Success;
    spawn("client", 10, [&] {
        Object found = nullptr;
        RequestResource(&found, "TestConnection", ResourceManagerPassword());
        Connection connection = nullptr;
        CreateLink(found, &connection);
        char request[] = "State?";
        Buffer out{request, 6, 0};
        Time limit{1, 0};
        TimedSynchronousSend(connection, &out, &limit);
        char answer[16] = {};
        Buffer in{answer, sizeof answer, 0};
        TimedSynchronousReceive(connection, &in, &limit);
        answered.assign(answer, in.Transferred);
        // The server sends a single answer and ends, so this second receive finds nothing and
        // waits out its limit of 1 s.
        lateAnswer = TimedSynchronousReceive(connection, &in, &limit);
    });
    emulation::RunForever();
    EXPECT_EQ("State?", served);
    EXPECT_EQ("Ready", answered);
    EXPECT_EQ(TimeoutError, lateAnswer);
}

TEST_F(ResourceTest, LevelTriggeredInterruptRunsUntilTheLineDrops)
{
    struct Line {
        int pending = 3;
        int runs = 0;
        bool inInterrupt = false;
    } line;
    InstallInterruptHandler(
        40, "test line",
        [](void* context) {
            auto* l = static_cast<Line*>(context);
            l->runs++;
            l->inInterrupt = InInterruptContext();
            // The handler is called again as long as the line is up, so it has to drop the line
            // itself. Pending goes 3, 2, 1, 0, and the third run lowers the line.
            if (--l->pending == 0) {
                SetInterruptLine(40, false);
            }
        },
        &line);
    SetInterruptLine(40, true);
    EXPECT_EQ(0, line.runs);  // disabled vector: the line waits
    // The waiting line is served inside this call: all three runs are over when it returns,
    // without the scheduler being started.
    EnableInterruptVector(40);
    EXPECT_EQ(3, line.runs);
    EXPECT_TRUE(line.inInterrupt);
}

TEST_F(ResourceTest, AtomicModifySetsOrAdds)
{
    volatile Value word = 0xF0;
    Value old = 0;
    // The bits of the mask are cleared and the value is then added; old receives the word as it
    // was before. A full mask therefore simply sets the word: 0xF0 becomes 0, then 7.
    AtomicModify(&word, &old, 0xFFFFFFFFu, 7);
    EXPECT_EQ(0xF0u, old);
    EXPECT_EQ(7u, word);
    // With an empty mask nothing is cleared and 7 + 5 gives 12; merging the bits with OR would
    // have left 7.
    AtomicModify(&word, &old, 0, 5);
    EXPECT_EQ(12u, word);
    // The word is 12, or 0x0C, which the mask 0x0F clears entirely, so adding 0x30 leaves 0x30.
    AtomicModify(&word, &old, 0x0F, 0x30);
    EXPECT_EQ(0x30u, word);
    volatile Value flag = 0;
    // The first call finds the flag at 0 and takes it; the second finds it set and reports that
    // instead of waiting.
    EXPECT_EQ(Success, TestAndSet(&flag));
    EXPECT_EQ(ObjectInUseError, TestAndSet(&flag));
}
