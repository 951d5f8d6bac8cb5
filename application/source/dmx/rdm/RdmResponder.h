// The RDM responder: answers the E1.20 requests that the kernel DMX driver hands on
// (everything but DISC_UNIQUE_BRANCH), from a store of parameter entries that
// "FixtureRdm" fills and keeps current. It validates each request, dispatches it to the
// handler of its parameter, builds the complete response message and tells the port
// task what to do with the line.
//
// A request is handled in three steps, one request at a time, for every RDM event 4
// (directed), 5 (directed, after the driver's own ACK_TIMER) and 6 (broadcast):
//   SetRequest(region + 512, 40 + parameter data length);
//   result = HandleRequest(event);
//   GetResponse(region + 1024) when the result asks for a response to be sent.
// The DMX port tasks make the three steps through the one call of DmxRdmResponder.
// Each call takes the responder's mutex itself. Change callbacks run after the mutex
// is released, in the caller's task.
#pragma once

#include <cstdint>

#include "dmx/rdm/DmxRdmResponder.h"
#include "dmx/rdm/RdmDefinitions.h"
#include "dmx/rdm/RdmRecords.h"
#include "dmx/rdm/RdmRequestHeader.h"
#include "dmx/rdm/RdmRing.h"
#include "framework/tasks/KDLock.h"

// Told of an entry that an RDM SET wrote with notification.
class RdmChangeListener {
public:
    virtual void OnParameterChanged(uint32_t entry) = 0;

protected:
    ~RdmChangeListener() = default;
};

class RdmResponder : public DmxRdmResponder {
public:
    static constexpr uint32_t HeaderSize = sizeof(RdmRequestHeader);
    static constexpr uint32_t MessageCapacity = 550;
    static constexpr uint32_t ResponseDataCapacity = 512;
    static constexpr uint32_t EntryDataCapacity = 230;
    static constexpr uint32_t TextPositions = 100;
    static constexpr uint32_t MaxSupportedParameters = 115;
    static constexpr uint32_t DescriptionCount = 50;
    static constexpr uint32_t SensorCapacity = 100;
    static constexpr uint32_t StatusRingCapacity = 254;
    static constexpr uint32_t QueuedRingCapacity = 500;
    static constexpr uint32_t StatusTextCapacity = 256;
    // Room of one STATUS_MESSAGES or QUEUED_MESSAGE answer: 25 status messages.
    static constexpr uint32_t StatusRoom = 225;
    static constexpr uint32_t StatusMessageBytes = 9;

    RdmResponder();
    RdmResponder(const RdmResponder&) = delete;
    RdmResponder& operator=(const RdmResponder&) = delete;

    // Request and response (the port task).
    const uint8_t* SetRequest(const uint8_t* source, uint32_t length);
    uint32_t HandleRequest(uint32_t event);
    // Copies the pending response (at most 550 bytes); 0 when there is nothing to send.
    uint32_t GetResponse(uint8_t* destination);
    // The three steps as the port task makes them.
    uint32_t HandleRequest(uint32_t event, const uint8_t* request, uint32_t length, uint8_t* response, uint32_t room,
                           uint32_t& action) override;

    // Parameter store (results: the rdm::Store codes).
    uint32_t DefineValue(uint32_t entry, const uint8_t* data, uint8_t minimum, uint8_t maximum, uint32_t length);
    uint32_t DefineWord(uint32_t entry, uint16_t value, uint16_t minimum, uint16_t maximum, uint32_t length);
    uint32_t DefineLong(uint32_t entry, uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t length);
    uint32_t DefineText(uint32_t entry, uint32_t position, const char* text, uint32_t length);
    uint32_t SetText(uint32_t entry, uint32_t position, const char* text, uint32_t length);
    uint32_t SetValue(uint32_t entry, const uint8_t* data, uint32_t length);
    uint32_t SetValueNotify(uint32_t entry, const uint8_t* data, uint32_t length, bool notify);
    uint32_t SetWordNotify(uint32_t entry, const uint16_t* values, uint32_t count, bool notify);
    uint32_t SetLongNotify(uint32_t entry, const uint32_t* values, uint32_t count, bool notify);
    // Copies at most room bytes of the current value.
    uint32_t GetValue(uint32_t entry, uint8_t* destination, uint32_t room, uint32_t& length);
    uint32_t GetWord(uint32_t entry, uint16_t& value);
    uint32_t GetLong(uint32_t entry, uint32_t& value);
    // destination holds at least RdmTextCapacity bytes; the text is not terminated.
    uint32_t GetText(uint32_t entry, uint32_t position, char* destination, uint32_t& length);
    uint32_t SetChangeCallback(uint32_t entry, RdmChangeListener* listener);
    uint32_t AddSupportedParameter(uint16_t pid);

    // Descriptions and sensors.
    uint32_t DefineParameterDescription(uint32_t index, const RdmParameterDescription& record);
    uint32_t DefineSensor(const RdmSensorDefinition& definition);
    uint32_t DefineSensorValue(uint32_t number, const RdmSensorValue& value);
    uint32_t UpdateSensorValue(uint32_t number, const RdmSensorValue& value);
    uint32_t GetSensorValue(uint32_t number, RdmSensorValue& value);

    // Status and queued messages.
    uint32_t PostStatusMessage(const RdmStatusMessage& message);
    uint32_t CollectStatusMessages(uint8_t statusType, uint8_t* destination, uint32_t& length, uint32_t room);
    uint32_t CountStatusMessages(uint8_t statusType);
    void ClearStatusMessages();
    uint32_t QueueResponse(uint16_t pid, uint8_t responseType, uint8_t commandClass, const uint8_t* data,
                           uint32_t length);
    uint32_t PopQueuedMessage(uint16_t& pid, uint8_t& responseType, uint8_t& commandClass, uint8_t* destination,
                              uint32_t& length, uint32_t room);
    uint32_t QueuedMessageCount();
    uint32_t AddStatusDescription(uint16_t id, const char* text);

private:
    using Handler = uint32_t (RdmResponder::*)(uint32_t event, uint8_t commandClass);
    struct Dispatch {
        uint16_t pid;
        Handler handler;
    };
    struct Entry {
        uint32_t number = rdm::EntryNone;
        uint32_t length = 0;
        uint32_t capacity = 0;
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        RdmChangeListener* listener = nullptr;
        uint8_t data[EntryDataCapacity] = {};
    };
    struct TextList {
        uint8_t lengths[TextPositions] = {};
        char texts[TextPositions][RdmTextCapacity] = {};
    };
    struct StatusText {
        uint16_t id = 0;
        uint8_t length = 0;
        char text[RdmTextCapacity] = {};
    };
    // What a directed request (event 4) was answered with, kept so that event 5 of the
    // same transaction queues that answer instead of handling the request twice.
    struct DirectedAnswer {
        bool present = false;
        uint32_t requestLength = 0;
        uint8_t request[HeaderSize + 255] = {};
        uint32_t result = 0;
        RdmRequestHeader response;
        uint8_t data[RdmQueuedMessage::DataCapacity] = {};
    };

    static const Dispatch Handlers[];

    uint32_t handleLocked(uint32_t event);
    uint32_t dispatch(uint32_t event);
    bool replayDirectedAnswer(uint32_t& result);
    void keepDirectedAnswer(uint32_t result);
    void notifyPending();

    // Response building.
    void PrepareResponseHeader();
    uint32_t BuildAck(uint8_t responseCommandClass, uint32_t length, bool overflow);
    uint32_t Ack(uint32_t length) { return BuildAck(responseClassOf(m_request.commandClass), length, false); }
    uint32_t AckBytes(const uint8_t* data, uint32_t length);
    uint32_t BuildNack(uint8_t responseCommandClass, uint16_t reason);
    uint32_t Nack(uint16_t reason) { return BuildNack(responseClassOf(m_request.commandClass), reason); }
    uint32_t AnswerMute(uint32_t result);
    void SerializeResponse();
    void SaveLastResponse();
    uint32_t ResendLastResponse();
    void ClearLastResponse();
    static uint8_t responseClassOf(uint8_t commandClass);
    uint8_t messageCount();

    // Request reading.
    uint32_t pdl() const { return m_request.parameterDataLength; }
    const uint8_t* requestData() const { return m_requestCopy + HeaderSize; }
    uint16_t dataWord() const { return static_cast<uint16_t>(dataNumber(2)); }
    uint32_t dataNumber(uint32_t width) const;

    // The store, under the mutex.
    Entry* definedEntry(uint32_t entry);
    uint32_t define(uint32_t entry, const uint8_t* bytes, uint32_t minimum, uint32_t maximum, uint32_t length,
                    uint32_t valueBytes);
    uint32_t storeWrite(uint32_t entry, const uint8_t* data, uint32_t length, bool notify);
    uint32_t storeWriteNumbers(uint32_t entry, const uint32_t* values, uint32_t count, uint32_t width, bool notify);
    uint32_t storeRead(uint32_t entry, uint8_t* destination, uint32_t room, uint32_t& length);
    uint32_t storeReadNumber(uint32_t entry, uint32_t width, uint32_t& value);
    uint32_t storeText(uint32_t entry, uint32_t position, const char* text, uint32_t length);
    uint32_t storeGetText(uint32_t entry, uint32_t position, char* destination, uint32_t& length);
    TextList* textListOf(uint32_t entry);
    void queueParameterChange(uint32_t entry, const uint8_t* data, uint32_t length);
    uint32_t storeSetByte(uint32_t entry, uint8_t value, bool notify);

    // Handlers of the standard parameters.
    uint32_t HandleSupportedParameters(uint32_t event, uint8_t commandClass);
    uint32_t HandleDeviceInfo(uint32_t event, uint8_t commandClass);
    uint32_t HandleTextEntry(uint32_t event, uint8_t commandClass);
    uint32_t HandleDeviceLabel(uint32_t event, uint8_t commandClass);
    uint32_t HandleFactoryDefaults(uint32_t event, uint8_t commandClass);
    uint32_t HandleSoftwareVersionLabel(uint32_t event, uint8_t commandClass);
    uint32_t HandlePersonality(uint32_t event, uint8_t commandClass);
    uint32_t HandlePersonalityDescription(uint32_t event, uint8_t commandClass);
    uint32_t HandleStartAddress(uint32_t event, uint8_t commandClass);
    uint32_t HandleSlotDescription(uint32_t event, uint8_t commandClass);
    uint32_t HandleSensorDefinition(uint32_t event, uint8_t commandClass);
    uint32_t HandleSensorValue(uint32_t event, uint8_t commandClass);
    uint32_t HandleCounter(uint32_t event, uint8_t commandClass);
    uint32_t HandleByteSetting(uint32_t event, uint8_t commandClass);
    uint32_t HandleIdentify(uint32_t event, uint8_t commandClass);
    uint32_t HandleResetDevice(uint32_t event, uint8_t commandClass);
    uint32_t HandlePerformSelfTest(uint32_t event, uint8_t commandClass);
    uint32_t HandleSelfTestDescription(uint32_t event, uint8_t commandClass);
    uint32_t GetOnlyRefused(uint8_t commandClass);
    // GET or SET of a number of width bytes held in entry; a value the store rejects
    // is answered with the NACK reason rejected.
    uint32_t numberParameter(uint32_t entry, uint8_t commandClass, uint32_t width, uint16_t rejected);
    uint32_t acknowledgeWrite(uint32_t writeResult, uint16_t rejected);
    static void putNumber(uint8_t* out, uint32_t& position, uint32_t value, uint32_t width);

    // Handlers of the maker-specific and service parameters.
    uint32_t HandleParameterDescription(uint32_t event, uint8_t commandClass);
    uint32_t HandleMakerSetting(uint32_t event, uint8_t commandClass);
    uint32_t HandleGoboAnimation(uint32_t event, uint8_t commandClass);
    uint32_t setGoboStart(uint8_t value, uint32_t end);
    uint32_t setGoboEnd(uint8_t value, uint32_t start);
    uint32_t HandleSerialNumber(uint32_t event, uint8_t commandClass);
    uint32_t OpenServiceWindow(uint32_t event, uint8_t commandClass);
    uint32_t HandleService(uint32_t event, uint8_t commandClass);
    uint32_t AnswerServiceGet();
    uint32_t ApplyServiceSet();

    // Handlers of the status and queued messages.
    uint32_t HandleQueuedMessage(uint32_t event, uint8_t commandClass);
    uint32_t HandleStatusMessages(uint32_t event, uint8_t commandClass);
    uint32_t AnswerStatusMessages(uint8_t statusType);
    uint32_t keptAsLast(uint32_t result);
    uint32_t HandleStatusIdDescription(uint32_t event, uint8_t commandClass);
    uint32_t HandleClearStatusId(uint32_t event, uint8_t commandClass);
    void registerStandardStatusTexts();
    const StatusText* statusTextOf(uint16_t id) const;

    KDLock m_mutex;

    uint8_t m_requestCopy[MessageCapacity] = {};
    uint32_t m_requestLength = 0;
    RdmRequestHeader m_request;
    RdmRequestHeader m_response;
    uint8_t m_responseData[ResponseDataCapacity] = {};
    uint8_t m_responseBuffer[MessageCapacity] = {};
    uint32_t m_responseLength = 0;
    bool m_ackTimer = false;
    uint32_t m_serviceWindow = 0;

    bool m_savedPresent = false;
    RdmRequestHeader m_saved;
    uint8_t m_savedData[MessageCapacity] = {};
    DirectedAnswer m_directed;

    Entry m_entries[rdm::EntryCount];
    TextList m_textLists[4];
    uint32_t m_pending[8] = {};
    uint32_t m_pendingCount = 0;

    RdmParameterDescription m_descriptions[DescriptionCount];
    bool m_descriptionDefined[DescriptionCount] = {};
    RdmSensorDefinition m_sensors[SensorCapacity];
    RdmSensorValue m_sensorValues[SensorCapacity];
    bool m_sensorDefined[SensorCapacity] = {};
    uint32_t m_sensorCount = 0;

    RdmRing<RdmStatusMessage, StatusRingCapacity> m_errors;
    RdmRing<RdmStatusMessage, StatusRingCapacity> m_warnings;
    RdmRing<RdmStatusMessage, StatusRingCapacity> m_advisories;
    RdmRing<RdmQueuedMessage, QueuedRingCapacity> m_queued;
    StatusText m_statusTexts[StatusTextCapacity];
    uint32_t m_statusTextCount = 0;
};
