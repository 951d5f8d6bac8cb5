// Text-form helpers of the message tests: lines of a registered class, setting a
// class from lines, and other values for every field of a format-0 text.
#pragma once

#include <string>
#include <vector>

class GeneralMsg;
class GeneralMsgStreamer;

// The format-0 lines of a message of the caller's, through a streamer of its class.
std::vector<std::string> textOf(GeneralMsg& msg, GeneralMsgStreamer& streamer);
// The lines of the class's latest value (its prototype) in the format.
std::vector<std::string> textOf(int format, const std::string& name);
// TheDatabase.setAsFormat of the lines, not posted.
int setFromText(int format, const std::vector<std::string>& lines, bool post = false);
// The format-0 lines with every field given a value other than the one it has.
std::vector<std::string> withOtherValues(const std::vector<std::string>& lines);
// Sets every class of the golden file back to its default text.
void restoreGoldenTexts();
// The value of the field in format-0 lines ("" when there is no such field).
std::string fieldValue(const std::vector<std::string>& lines, const std::string& field);
