// The resource tree: the bus at the root (TResource_Can), the CAN nodes below it and
// under each node its motors, fans, sensors, ballast and EEPROM images. Every
// resource has its CAN identifier base, reference counting with detach, and register
// access over the bus (a write that may be verified by reading back at command + 1,
// and a read), retried while the resource stays enabled.
#pragma once

#include <cstdint>

#include "platform/Kernel.h"

class KDBus;

class TResource_Base {
public:
    static constexpr unsigned NameRoom = 50;
    // Register access gives up after this many failed bus exchanges in a row (three
    // rounds of three, 10 ms apart): one silent node must not hold its caller for ever.
    static constexpr int MaxFailures = 9;
    // A verified write gives up after this many read-backs that differ.
    static constexpr int MaxMismatches = 9;

    explicit TResource_Base(uint32_t identifier);
    virtual ~TResource_Base();
    TResource_Base(const TResource_Base&) = delete;
    TResource_Base& operator=(const TResource_Base&) = delete;

    // Gives back one reference and detaches the resource when unreferenced and childless.
    virtual void Release(int flag);
    // True while the resource or a descendant has work pending.
    virtual bool Poll();
    // Called when the resource's node runs its application.
    virtual void Start() {}
    // False while the node holding the resource is known lost: its register access
    // then fails at once instead of spending its retries on a silent node.
    virtual bool Reachable() const { return m_parent == nullptr || m_parent->Reachable(); }
    // A register write ran out of its retries: the node holding the resource is lost. (A
    // read that fails may be a register the node does not serve.)
    virtual void ReportUnreachable()
    {
        if (m_parent != nullptr) m_parent->ReportUnreachable();
    }
    virtual void Reserved() {}

    // Under the resource lock: one reference for the parent link, appended as the last child.
    static void AddChild(TResource_Base* parent, TResource_Base* child);
    void AddRef();
    void Detach();
    // Start on this resource, then Notify on each child in order.
    void Notify();

    // Register access on identifier | command. False when the resource is disabled
    // (nothing written; a read zeroes the buffer), its node is known lost, or the node
    // did not answer.
    bool WriteRegister(uint32_t command, const uint8_t data[], uint32_t length, bool verify);
    bool ReadRegister(uint32_t command, uint8_t data[], uint32_t length);

    uint32_t Identifier() const { return m_identifier; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsExclusive() const { return m_exclusive; }
    bool IsClaimed() const { return m_claimed; }
    void SetClaimed(bool claimed) { m_claimed = claimed; }
    int32_t References() const { return m_references; }
    const char* Name() const { return m_name; }
    TResource_Base* Parent() const { return m_parent; }
    TResource_Base* FirstChild() const { return m_firstChild; }
    TResource_Base* NextSibling() const { return m_nextSibling; }
    TResource_Base* PreviousSibling() const { return m_previousSibling; }

    static bool TreeChanged();
    static void ClearTreeChanged();
    static int32_t LiveResources();

protected:
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    KDBus* Bus() const { return m_bus; }

    uint32_t m_identifier;
    KDBus* m_bus;
    volatile bool m_enabled = true;
    bool m_exclusive = true;
    char m_name[NameRoom];
    int32_t m_references = 0;
    bool m_claimed = false;
    TResource_Base* m_previousSibling = nullptr;
    TResource_Base* m_nextSibling = nullptr;
    TResource_Base* m_parent = nullptr;
    TResource_Base* m_firstChild = nullptr;
};

// The bus resource at the root of the tree: shared by every driver.
class TResource_Can : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_Can";
    TResource_Can();
};
