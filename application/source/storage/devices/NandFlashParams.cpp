/*
 * Takes the board's identity from a block in NAND flash and publishes it as a message. Init reads
 * the block, starts from the latest message in the database, replaces only the fields whose line
 * parsed, then prints and posts the result. A failed read counts as an empty block, so the message
 * is posted even then. A UID found in the block also seeds the stored RDM UID if that is not
 * initialized yet.
 */
#include "storage/devices/NandFlashParams.h"

#include <cstring>

#include "framework/bus/MsgDatabase.h"
#include "messages/StorMsgs.h"
#include "platform/Console.h"
#include "storage/devices/KD_nandflash.h"

namespace {

// The message of each line that fails its test, by PcbInfoBlock::Line.
constexpr const char* LineFailures[PcbInfoBlock::LineCount] = {
    "Failed to get part number from nandflash pcb info\n",
    "Failed to get part revision from nandflash pcb info\n",
    "Failed to get rdm uid from nandflash pcb info\n",
    "Failed to get pcb serial from nandflash pcb info\n",
    "Failed to get date/time from nandflash pcb info\n",
};

// The whole field is cleared first, so nothing of a longer earlier text remains, and the last
// character stays zero as the terminator. With a Room of 5, "ABCDEFG" becomes "ABCD".
template <size_t Room>
void copyText(char (&field)[Room], const char* text)
{
    std::memset(field, 0, Room);
    std::memcpy(field, text, strnlen(text, Room - 1));
}

}  // namespace

NandFlashParams::NandFlashParams() : m_nand(KD_nandflash::Instance()) {}

int32_t NandFlashParams::Load()
{
    // Stays 0 until the read has succeeded, so a failed read leaves the parser no bytes to use.
    m_blockFill = 0;
    m_nand.SetAddress(PcbInfoBlock::Address);
    int32_t result = m_nand.Read(m_block, PcbInfoBlock::Bytes);
    // Comes before the result is tested: SetAddress took the access lock, and returning without
    // this call would block later accesses.
    m_nand.EndAccess();
    if (result != 0) {
        rtos::ConsolePuts("NandFlashParams::Load() failed to read from nand flash\n");
        return result;
    }
    m_blockFill = PcbInfoBlock::Bytes;
    return 0;
}

int32_t NandFlashParams::Init()
{
    int32_t result = Load();
    TheDatabase.getLatest(m_msg);
    const PcbInfoBlock info = PcbInfoBlock::parse(m_block, m_blockFill);
    bool anyParsed = false;
    for (int line = 0; line < PcbInfoBlock::LineCount; ++line) {
        if (!info.parsed[line]) {
            rtos::ConsolePuts(LineFailures[line]);
            continue;
        }
        anyParsed = true;
        switch (line) {
        case PcbInfoBlock::PartNumber: copyText(m_msg.m_partNumber, info.partNumber); break;
        case PcbInfoBlock::Revision: m_msg.m_partRevision = static_cast<uint8_t>(info.revision); break;
        case PcbInfoBlock::Uid:
            // seedRdmUid takes the UID from these members and not from the message, where an
            // earlier UID may still stand.
            m_manufacturerId = info.manufacturerId;
            m_deviceId = info.deviceId;
            m_msg.m_rdmManufacturerUid = info.manufacturerId;
            m_msg.m_rdmDeviceUid = info.deviceId;
            break;
        case PcbInfoBlock::Serial: copyText(m_msg.m_pcbSerial, info.serial); break;
        case PcbInfoBlock::DateTime: copyText(m_msg.m_productionDatetime, info.dateTime); break;
        default: break;
        }
    }
    printBox();
    m_msg.post();
    seedRdmUid(info.parsed[PcbInfoBlock::Uid]);
    // A read error takes precedence. After a good read, one parsed line is enough for 0.
    return result != 0 ? result : anyParsed ? 0 : NoValidLine;
}

void NandFlashParams::printBox() const
{
    static constexpr char Stars[] = "**********************************************************\n";
    // 58 stars, the newline and the terminating zero.
    static_assert(sizeof Stars == 58 + 2);
    rtos::ConsolePuts(Stars);
    rtos::ConsolePrintf("RDM MANUFACTURER UID: %04X\n", static_cast<unsigned>(m_msg.m_rdmManufacturerUid));
    rtos::ConsolePrintf("RDM DEVICE UID      : %08X\n", static_cast<unsigned>(m_msg.m_rdmDeviceUid));
    rtos::ConsolePrintf("PCB SERIAL          : %s\n", m_msg.m_pcbSerial);
    rtos::ConsolePrintf("PART NUMBER         : %s\n", m_msg.m_partNumber);
    // The revision is a character code, so 65 is printed as A.
    rtos::ConsolePrintf("PART REVISION       : %c\n", static_cast<char>(m_msg.m_partRevision));
    rtos::ConsolePrintf("PRODUCTION DATE/TIME: %s\n", m_msg.m_productionDatetime);
    rtos::ConsolePuts(Stars);
}

// The UID is seeded once, and only from a UID line that parsed: a failed read must
// not store a made-up UID for good; the next start tries again. All zeros and all
// ones (the RDM broadcast address) are no device's UID.
void NandFlashParams::seedRdmUid(bool uidParsed) const
{
    RdmUidStorMsg uid;
    TheDatabase.getLatest(uid);
    if (uid.isInitialized()) {
        return;
    }
    rtos::ConsolePuts("RDM UID: Not initialized!!!\n");
    const bool allZeros = m_manufacturerId == 0 && m_deviceId == 0;
    const bool allOnes = m_manufacturerId == 0xFFFF && m_deviceId == 0xFFFFFFFF;
    if (!uidParsed || allZeros || allOnes) {
        return;
    }
    // Highest byte first: manufacturer 0x1234 and device 0x56789ABC give 12 34 56 78 9A BC.
    const uint8_t bytes[RdmUidStorMsg::UidBytes] = {
        static_cast<uint8_t>(m_manufacturerId >> 8), static_cast<uint8_t>(m_manufacturerId),
        static_cast<uint8_t>(m_deviceId >> 24),      static_cast<uint8_t>(m_deviceId >> 16),
        static_cast<uint8_t>(m_deviceId >> 8),       static_cast<uint8_t>(m_deviceId),
    };
    uid.setUid(bytes);
    // This flag makes later calls return early, so the posted UID is not replaced from the flash
    // block.
    uid.setInitialized(1);
    uid.post();
}
