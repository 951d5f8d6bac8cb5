// The XML tag parser over descriptor text from bank files and the DMX line.
#include <cstddef>
#include <cstdint>

#include "framework/util/XmlNode.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Reads every byte of every tag and content, so that a length past its buffer shows.
uint32_t walk(const XmlNode* node, uint32_t sum)
{
    for (; node != nullptr; node = node->nextSibling()) {
        for (int32_t i = 0; i < node->tagLength(); ++i) sum += static_cast<uint8_t>(node->tag()[i]);
        for (int32_t i = 0; i < node->contentLength(); ++i) sum += static_cast<uint8_t>(node->content()[i]);
        sum = walk(node->firstChild(), sum);
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = fuzz::Bytes(data, size);
    XmlNode root;
    if (!root.setContent(text.data(), static_cast<int32_t>(text.size()))) {
        return 0;
    }
    XmlNode::parse(&root);
    volatile uint32_t sum = walk(root.firstChild(), 0);
    (void)sum;
    XmlNode::findChild(&root, "Root", 4, "SVN", 3);
    XmlNode::findChild(&root, "", 0, "", 0);
    XmlNode::freeTree(&root);
    return 0;
}
