// A parsed project descriptor: the XML text under the root tag "Root", and the text
// content of its elements by parent and child name.
#pragma once

#include <cstdint>
#include <string>

#include "framework/util/XmlNode.h"

class KDFile;

class ProjectDescriptor {
public:
    ProjectDescriptor() = default;
    ~ProjectDescriptor();
    ProjectDescriptor(const ProjectDescriptor&) = delete;
    ProjectDescriptor& operator=(const ProjectDescriptor&) = delete;

    // Reads exactly size bytes from the file's position and parses them. 0, or 1 when
    // the bytes cannot be read, are more than the parser takes or hold no element.
    int32_t Load(KDFile& file, uint32_t size);
    // The text content of the first child under an element of that parent name.
    bool Get(const char* parent, const char* child, std::string& value) const;

private:
    XmlNode m_root{"Root", 4};
};
