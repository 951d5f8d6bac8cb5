/*
 * Checks the small XML reader from plain descriptors up to malformed, oversized and random input.
 * A test hands the document to a root node as its content, lets parse hang child nodes below it,
 * and then walks the links or looks values up by parent and child name. The root is a member of
 * the fixture, so tests that parse several documents free the tree between them. The expectations
 * also fix the reader's limits and its simple way of matching tags.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "framework/util/XmlNode.h"

namespace {

// A root as the descriptor readers make it: tag "Root", the document as content.
class XmlNodeTest : public ::testing::Test {
protected:
    // Passes the length explicitly, because content is measured by length and not by a terminator.
    // The result is true only when at least one node was made.
    bool parse(const std::string& document)
    {
        root.setContent(document.data(), static_cast<int32_t>(document.size()));
        return XmlNode::parse(&root);
    }
    // The content of the first element named child under an element named parent,
    // or "<none>".
    std::string value(const char* parent, const char* child)
    {
        // Both names travel with their lengths, and these lengths decide how much of a node's tag
        // is compared.
        const XmlNode* node = XmlNode::findChild(&root, parent, static_cast<int32_t>(std::strlen(parent)), child,
                                                 static_cast<int32_t>(std::strlen(child)));
        if (node == nullptr) {
            return "<none>";
        }
        return std::string(node->content(), static_cast<size_t>(node->contentLength()));
    }
    static std::string tagOf(const XmlNode* node) { return std::string(node->tag(), static_cast<size_t>(node->tagLength())); }
    // Counts the nodes below the given one, without that node itself, so an empty tree gives 0.
    int countNodes(const XmlNode* node)
    {
        int count = 0;
        for (const XmlNode* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
            count += 1 + countNodes(child);
        }
        return count;
    }

    XmlNode root{"Root", 4};
};

// The document has its own Root element, so after parsing there is a Root below the fixture's
// Root.
const char Descriptor[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Root>\n"
    "  <MainApplication>\n"
    "    <BaseFileName>5812_WASH_AP</BaseFileName>\n"
    "    <Version>1.2.A</Version>\n"
    "    <BuildType>PUBLIC</BuildType>\n"
    "  </MainApplication>\n"
    "  <SVN>\n"
    "    <RevisionRange>121:122</RevisionRange>\n"
    "    <Revision>122</Revision>\n"
    "    <Modified>no</Modified>\n"
    "  </SVN>\n"
    "</Root>\n";

TEST_F(XmlNodeTest, ADescriptorBecomesRootRootSectionsValues)
{
    ASSERT_TRUE(parse(Descriptor));

    const XmlNode* outer = root.firstChild();
    ASSERT_NE(nullptr, outer);  // the declaration made no node
    EXPECT_EQ("Root", tagOf(outer));
    EXPECT_EQ(nullptr, outer->nextSibling());
    EXPECT_EQ(&root, outer->parent());

    const XmlNode* application = outer->firstChild();
    ASSERT_NE(nullptr, application);
    EXPECT_EQ("MainApplication", tagOf(application));
    const XmlNode* svn = application->nextSibling();
    ASSERT_NE(nullptr, svn);
    EXPECT_EQ("SVN", tagOf(svn));
    EXPECT_EQ(application, svn->previousSibling());
    EXPECT_EQ(3, countNodes(svn));

    EXPECT_EQ("5812_WASH_AP", value("MainApplication", "BaseFileName"));
    EXPECT_EQ("1.2.A", value("MainApplication", "Version"));
    EXPECT_EQ("PUBLIC", value("MainApplication", "BuildType"));
    EXPECT_EQ("no", value("SVN", "Modified"));
    // Only the name's length is compared: RevisionRange comes first.
    EXPECT_EQ("121:122", value("SVN", "Revision"));
    EXPECT_EQ("<none>", value("SVN", "Version"));
    EXPECT_EQ("<none>", value("Nothing", "Version"));

    // Freeing also clears the root's own tag and content, not just its children. The node itself
    // is a fixture member and stays usable for another parse.
    EXPECT_TRUE(XmlNode::freeTree(&root));
    EXPECT_EQ(nullptr, root.firstChild());
    EXPECT_EQ(nullptr, root.tag());
    EXPECT_EQ(0, root.contentLength());
}

// Nothing is trimmed or converted: blanks, line ends and inner markup stay in the parent's
// content, although the inner element also gets a node of its own.
TEST_F(XmlNodeTest, ContentIsTheRawBytesBetweenTheTags)
{
    ASSERT_TRUE(parse("<Root><S> text <V> 1.2\n</V>\r\n</S></Root>"));
    EXPECT_EQ(" text <V> 1.2\n</V>\r\n", value("Root", "S"));
    EXPECT_EQ(" 1.2\n", value("S", "V"));
}

TEST_F(XmlNodeTest, AValueIsFoundAtAnyDepthUnderItsDirectParent)
{
    ASSERT_TRUE(parse("<Root><Other><SVN><Revision>5</Revision></SVN></Other></Root>"));
    EXPECT_EQ("5", value("SVN", "Revision"));
    EXPECT_EQ("<none>", value("Other", "Revision"));
}

TEST_F(XmlNodeTest, EmptyElementsKeepTheirSlash)
{
    ASSERT_TRUE(parse("<Root><Flag/><Next>x</Next></Root>"));
    // The lookup succeeds with "Flag" because only its 4 characters are compared, while the stored
    // tag is "Flag/".
    const XmlNode* flag = XmlNode::findChild(&root, "Root", 4, "Flag", 4);
    ASSERT_NE(nullptr, flag);
    EXPECT_EQ("Flag/", tagOf(flag));
    EXPECT_EQ(0, flag->contentLength());
    EXPECT_EQ("x", value("Root", "Next"));
}

// The search for a closing tag does not count nesting. The outer element therefore ends at the
// first "</a>", its content "<a>x" has no closing tag for a child, and the remaining "y</a>" makes
// no sibling.
TEST_F(XmlNodeTest, AnInnerElementOfTheSameNameClosesTheOuterOne)
{
    ASSERT_TRUE(parse("<a><a>x</a>y</a>"));
    const XmlNode* outer = root.firstChild();
    ASSERT_NE(nullptr, outer);
    EXPECT_EQ("<a>x", std::string(outer->content(), static_cast<size_t>(outer->contentLength())));
    EXPECT_EQ(nullptr, outer->firstChild());
    EXPECT_EQ(nullptr, outer->nextSibling());
}

TEST_F(XmlNodeTest, ALevelEndsAtATagWhoseClosingTagIsNeverFound)
{
    struct Case {
        const char* what;
        std::string document;
        int nodes;
    };
    // The closing tag is looked for with the full text of the opening one, so for a tag with
    // attributes "</A x=\"1\">" is missing and B after it is not reached: only Root counts. A tag
    // of 255 bytes still works and B follows; at 256 the level ends with no node.
    const Case cases[] = {
        {"attributes", "<Root><A x=\"1\">v</A><B>w</B></Root>", 1},
        {"no closing tag", "<Root><A>v<B>w</B></Root>", 1},
        {"opening tag of 255 bytes", "<" + std::string(255, 't') + ">v</" + std::string(255, 't') + "><B/>", 2},
        {"opening tag of 256 bytes", "<" + std::string(256, 't') + ">v</" + std::string(256, 't') + "><B/>", 0},
        {"document ends in <", "<A/><", 1},
        {"empty tags", "<><A></A><>", 1},
        {"processing instructions only", "<?a?><?b?>", 0},
        {"stray closing tags", "</A></B><C/>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The root is shared by the rows, so each must start from an empty tree for its count to
        // be its own.
        XmlNode::freeTree(&root);
        EXPECT_EQ(c.nodes > 0, parse(c.document));
        EXPECT_EQ(c.nodes, countNodes(&root));
    }
}

TEST_F(XmlNodeTest, FreeTreeOfNoneDoesNothing)
{
    EXPECT_FALSE(XmlNode::freeTree(nullptr));
    EXPECT_EQ(nullptr, XmlNode::findChild(nullptr, "a", 1, "b", 1));
}

// Builds a document of the given depth, for example "<d0><d1>x</d1></d0>" for 2. Numbered names
// are needed, since a repeated name would close the outer element early and flatten the nesting.
std::string nested(int levels)
{
    std::string document;
    for (int i = 0; i < levels; ++i) {
        document += "<d" + std::to_string(i) + ">";
    }
    document += "x";
    for (int i = levels - 1; i >= 0; --i) {
        document += "</d" + std::to_string(i) + ">";
    }
    return document;
}

// Going over a bound discards the whole tree and leaves no part of it behind. Of the 1025 elements
// of 4 characters, substr(4) drops one to land exactly on the limit of 1024.
TEST_F(XmlNodeTest, DocumentsBeyondTheBoundsGiveAnEmptyTree)
{
    struct Case {
        const char* what;
        std::string document;
        bool accepted;
    };
    std::string manyNodes;
    for (int i = 0; i < 1025; ++i) {
        manyNodes += "<e/>";
    }
    std::string oversized = "<Root><V>" + std::string(64 * 1024, ' ') + "</V></Root>";
    const Case cases[] = {
        {"16 levels", nested(16), true},
        {"17 levels", nested(17), false},
        {"1000 levels", nested(1000), false},
        {"1024 nodes", manyNodes.substr(4), true},
        {"1025 nodes", manyNodes, false},
        {"a document above 64 KiB", oversized, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlNode::freeTree(&root);
        EXPECT_EQ(c.accepted, parse(c.document));
        EXPECT_EQ(c.accepted, root.firstChild() != nullptr);
    }
}

// Has no expectations of its own: a bad access shows up through the sanitizer. The fixed seed
// makes a failing round repeatable, and lengths run from 0 to 199, so the empty document can occur
// too.
TEST_F(XmlNodeTest, RandomMarkupNeverReadsOutsideItsBuffer)
{
    const char alphabet[] = "<>/?ab ";
    std::mt19937 random(1);
    for (int round = 0; round < 3000; ++round) {
        std::string document(random() % 200, ' ');
        for (char& byte : document) {
            byte = alphabet[random() % (sizeof alphabet - 1)];
        }
        // An exactly sized heap buffer lets the sanitizer see any read past the end.
        auto buffer = std::make_unique<char[]>(document.size());
        std::memcpy(buffer.get(), document.data(), document.size());
        XmlNode node("Root", 4);
        // The node takes over the buffer here, so the length must come from document, which still
        // holds its copy.
        node.takeContent(std::move(buffer), static_cast<int32_t>(document.size()));
        XmlNode::parse(&node);
        XmlNode::findChild(&node, "a", 1, "b", 1);
    }
}

}  // namespace
