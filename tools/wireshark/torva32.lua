-- SPDX-License-Identifier: GPL-3.0-or-later
-- Wireshark / tshark dissector for the torva32 programmer's command packets
-- and replies (64 bytes on bulk 0x01 / 0x81) in a trace from --trace:
--   tshark -X lua_script:tools/wireshark/torva32.lua -r trace.pcapng -Y torva32
-- or copy it into ~/.local/lib/wireshark/plugins/.
local p = Proto("torva32", "torva32 programmer")

local commands = {
  [0] = "status", [1] = "chip operation", [3] = "user erase", [4] = "user read", [5] = "user write",
  [8] = "core erase", [9] = "core read", [10] = "core write", [11] = "work erase", [12] = "work read",
  [13] = "work write", [14] = "versions", [15] = "option download", [16] = "option upload",
  [17] = "restart into the boot loader", [18] = "restart into the application",
}
local chipOps = {
  [1] = "prepare", [2] = "release", [3] = "erase", [4] = "read block", [5] = "program block",
  [6] = "read configuration", [7] = "write configuration", [8] = "read ID 9F", [9] = "pin test",
  [10] = "read voltage", [11] = "set voltage", [12] = "smart erase", [13] = "blank check",
  [14] = "read ID 90", [15] = "erase security registers", [16] = "read security registers",
  [17] = "write security registers", [18] = "read UID 4B",
}

local f = {
  tag = ProtoField.string("torva32.tag", "Tag"),
  cmd = ProtoField.uint8("torva32.cmd", "Command", base.DEC, commands),
  blockKb = ProtoField.uint8("torva32.block_kb", "Block KiB", base.DEC),
  startAddr = ProtoField.uint32("torva32.start", "Start address", base.HEX),
  endAddr = ProtoField.uint32("torva32.end", "End address", base.HEX),
  smartEnd = ProtoField.uint32("torva32.smart_end", "Meaningful end", base.HEX),
  totalLen = ProtoField.uint32("torva32.total", "Total length", base.HEX),
  checkSum = ProtoField.uint32("torva32.checksum", "Block checksum", base.HEX),
  chipOp = ProtoField.uint8("torva32.chip_op", "Chip operation", base.DEC, chipOps),
  fillFlag = ProtoField.uint8("torva32.fill", "Uniform block", base.DEC),
  fillValue = ProtoField.uint8("torva32.fill_value", "Fill value", base.HEX),
  payload = ProtoField.bytes("torva32.payload", "Payload"),
  status = ProtoField.string("torva32.status", "Reply status"),
}
p.fields = f

local tags = { TxCmd = true, RxCmd = true, Statu = true }
local replies = { ["Pass "] = "passes", ["Fail "] = "does not pass", ["Error"] = "refused" }

local function fields(tree, tvb)
  tree:add_le(f.startAddr, tvb(8, 4))
  tree:add_le(f.endAddr, tvb(12, 4))
  tree:add_le(f.smartEnd, tvb(16, 4))
  tree:add_le(f.totalLen, tvb(20, 4))
  tree:add_le(f.checkSum, tvb(24, 4))
  tree:add(f.fillFlag, tvb(29, 1))
  tree:add(f.fillValue, tvb(30, 1))
  tree:add(f.payload, tvb(32, 32))
end

local function heuristic(tvb, pinfo, root)
  if tvb:len() ~= 64 then return false end
  local head = tvb(0, 5):string()
  if tags[head] then
    pinfo.cols.protocol = "torva32"
    local tree = root:add(p, tvb(), "torva32 command")
    tree:add(f.tag, tvb(0, 5))
    local cmd = tvb(6, 1):uint()
    tree:add(f.cmd, tvb(6, 1))
    tree:add(f.blockKb, tvb(7, 1))
    tree:add(f.chipOp, tvb(28, 1))
    fields(tree, tvb)
    local name = commands[cmd] or ("command " .. cmd)
    if cmd == 1 then name = chipOps[tvb(28, 1):uint()] or ("chip operation " .. tvb(28, 1):uint()) end
    pinfo.cols.info = string.format("%s %s 0x%08x..0x%08x", head, name, tvb(8, 4):le_uint(), tvb(12, 4):le_uint())
    return true
  end
  if replies[head] and tvb(5, 1):uint() == 0 then
    pinfo.cols.protocol = "torva32"
    local tree = root:add(p, tvb(), "torva32 reply")
    tree:add(f.status, tvb(0, 5), replies[head])
    fields(tree, tvb)
    pinfo.cols.info = "reply: " .. replies[head]
    return true
  end
  return false
end

p:register_heuristic("usb.bulk", heuristic)
