/*
 * Holds one constant row of data per node class and the step that turns a row into a configured
 * node. The templated constructor first passes the row's node type and upload group to the base.
 * It then calls ConfigureClass, which copies the areas, sets the name, adds the children and
 * queues the application image.
 */
#include "modules/can/TResource_CanNodes.h"

#include <iterator>

namespace {

using Kind = NodeChildKind;

constexpr CanNodeChild BridgeChildren[] = {
    {Kind::Motor, 0x10000, 1},       {Kind::Motor, 0x11000, 2},       {Kind::Fan, 0x80000, 1},
    {Kind::Fan, 0x81000, 2},         {Kind::Fan, 0x82000, 3},         {Kind::Fan, 0x83000, 4},
    {Kind::Temperature, 0x60000, 2}, {Kind::Temperature, 0x61000, 3}, {Kind::Temperature, 0x62000, 4},
    {Kind::Ballast, 0xB0000, 0},
};

constexpr CanNodeChild NodeBoardChildren[] = {
    {Kind::Motor, 0x10000, 1}, {Kind::Motor, 0x11000, 2}, {Kind::Motor, 0x12000, 3}, {Kind::Motor, 0x13000, 4},
    {Kind::Motor, 0x14000, 5}, {Kind::Motor, 0x15000, 6}, {Kind::Motor, 0x16000, 7}, {Kind::Fan, 0x80000, 1},
    {Kind::Fan, 0x81000, 2},   {Kind::Fan, 0x82000, 3},
};

}  // namespace

const CanNodeClass TResource_CanNode_TORB_Bridge::Class = {
    0x1002, 0, 8, 0x20000, 0xC00, "0x%07X - TORB bridge module", BridgeChildren,
    static_cast<int>(std::size(BridgeChildren)), "i:/vol0/data/app/bin/R4F_CanNode_rev75.bin", 75};

const CanNodeClass TResource_CanNode_VK3NT8R5::Class = {
    0x507, 1, 8, 0x24000, 0xC00, "0x%07X - VK3NT8R5 module", NodeBoardChildren,
    static_cast<int>(std::size(NodeBoardChildren)), "i:/vol0/data/app/bin/VK3NT8R5_AP_rev106.bin", 106};

const CanNodeClass TResource_CanNode_TORB_M3_UI128x64::Class = {
    0x2000, 1, 0, 0x37000, 0, "0x%07X - TORB M3 UI 128x64 module", nullptr, 0,
    "i:/vol0/data/app/bin/M3_UI128x64_CanNode_rev53.bin", 0x01000035};

const CanNodeClass TResource_CanNode_IdBusTermination::Class = {
    0, 1, 0, 0, 0, "0x%07X - IdBusTermination module", nullptr, 0, nullptr, 0};

void TResource_CanNode_Base::ConfigureClass(const CanNodeClass& row)
{
    m_itemCount = row.items;
    m_applicationArea = row.applicationArea;
    m_itemArea = row.itemArea;
    SetName(row.nameFormat, static_cast<unsigned>(NodeIdentifier()));
    // The counts come from std::size, so a child added to an array needs no second edit. Classes
    // without children pass a null table and a count of 0.
    AddClassChildren(row.children, row.childCount);
    // The termination row has no image, so that class gets no upload job.
    if (row.applicationImage != nullptr) AddUploadJob(row.applicationImage, 2, row.applicationRevision);
}
