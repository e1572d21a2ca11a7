// The flat program of a compiled layout: its fields in order, nested records at fixed offsets taken
// into the parent, adjacent fields of one kind merged into one step, and every run of fixed-size steps
// marked with its packed size so that the walk checks the packed buffer once per run.

#include "LayoutSteps.h"

namespace xw_proto::layout
{
namespace
{

// A program takes in the steps of its nested records up to this many steps; a nested record beyond it
// runs as a step of its own, so inlining never makes a program larger than this.
constexpr size_t kMaxInlinedSteps = 65536;

StepKind fixedKind(OpKind kind)
{
    switch (kind)
    {
    case OpKind::U8:
        return StepKind::COPY;
    case OpKind::U16:
        return StepKind::SWAP2;
    case OpKind::U32:
        return StepKind::SWAP4;
    case OpKind::U64:
        return StepKind::SWAP8;
    case OpKind::Char:
        return StepKind::CHARS;
    default:
        return StepKind::NESTED;
    }
}

class Builder
{
public:
    explicit Builder(std::vector<Step>& steps) : steps_(steps) {}

    // The fields of program, whose native image starts at base.
    void Add(const Program& program, uint32_t base)
    {
        for (const Op& op : program.ops)
        {
            const uint32_t at = base + op.offset;
            switch (op.kind)
            {
            case OpKind::U8:
            case OpKind::U16:
            case OpKind::U32:
            case OpKind::U64:
            case OpKind::Char:
                fixed(fixedKind(op.kind), at, 1);
                break;
            case OpKind::Chars:
                other({StepKind::TEXT, StepKind::TEXT, op.capacity, 0, at, 0, 0, 0, nullptr});
                break;
            case OpKind::Array:
                if (op.element == OpKind::Nested)
                    other({StepKind::REPEAT, StepKind::NESTED, op.capacity, 0, at, 0, op.elementSize, 0,
                           op.sub});
                else
                    fixed(fixedKind(op.element), at, op.capacity);
                break;
            case OpKind::List:
                other({StepKind::LIST, fixedKind(op.element), op.capacity, 0, at, base + op.dataOffset,
                       op.elementSize, 0, op.sub});
                break;
            case OpKind::RecordList:
                other({StepKind::RECORDS, StepKind::NESTED, op.capacity, 0, at, base + op.dataOffset,
                       op.elementSize, 0, op.sub});
                break;
            case OpKind::Nested:
                if (steps_.size() + op.sub->steps.size() <= kMaxInlinedSteps)
                    Add(*op.sub, at);
                else
                    other({StepKind::REPEAT, StepKind::NESTED, 1, 0, at, 0, op.elementSize, 0, op.sub});
                break;
            }
        }
    }

private:
    // count elements of a fixed kind at offset; merged into the previous step when it is of the same
    // kind and ends where this one starts.
    void fixed(StepKind kind, uint32_t offset, uint32_t count)
    {
        if (!steps_.empty())
        {
            Step& last = steps_.back();
            if (last.kind == kind && last.offset + last.bytes == offset)
            {
                last.count += count;
                last.bytes = last.count * StepWidth(kind);
                return;
            }
        }
        steps_.push_back({kind, kind, count, count * StepWidth(kind), offset, 0, 0, 0, nullptr});
    }

    void other(const Step& step) { steps_.push_back(step); }

    std::vector<Step>& steps_;
};

// The most bytes a step packs to: every text and list full.
size_t packedMaxOf(const Step& s)
{
    switch (s.kind)
    {
    case StepKind::TEXT:
        return s.count;
    case StepKind::LIST:
        return 2 +
               size_t{s.count} * (s.element == StepKind::NESTED ? s.sub->packedMax : StepWidth(s.element));
    case StepKind::RECORDS:
        return 2 + size_t{s.count} * s.sub->packedMax;
    case StepKind::REPEAT:
        return size_t{s.count} * s.sub->packedMax;
    default:
        return s.bytes;
    }
}

// The pack operation of a step that is not a text.
PackOp packOp(const Step& s)
{
    switch (s.kind)
    {
    case StepKind::COPY:
        return PackOp::COPY;
    case StepKind::SWAP2:
        return s.count == 1 ? PackOp::SWAP2_ONE : PackOp::SWAP2;
    case StepKind::SWAP4:
        return s.count == 1 ? PackOp::SWAP4_ONE : PackOp::SWAP4;
    case StepKind::SWAP8:
        return s.count == 1 ? PackOp::SWAP8_ONE : PackOp::SWAP8;
    case StepKind::CHARS:
        return PackOp::CHARS;
    case StepKind::LIST:
        return PackOp::LIST;
    case StepKind::REPEAT:
        return PackOp::REPEAT;
    default:
        return PackOp::NONE;
    }
}

// Chooses each step's pack operation, marking the texts whose 16-byte window stays within the native
// image and, when the output has room for the largest packing, within the output.
void choosePackOps(Program& program)
{
    constexpr uint32_t kWindow = 16;
    size_t tail = 0; // the most bytes this step and those after it pack to
    for (size_t i = program.steps.size(); i-- > 0;)
    {
        Step& s = program.steps[i];
        tail += packedMaxOf(s);
        if (s.kind != StepKind::TEXT)
        {
            s.pack = packOp(s);
            continue;
        }
        s.wide = tail >= kWindow && uint64_t{s.offset} + kWindow <= program.end;
        s.stop = s.count <= kWindow ? static_cast<uint16_t>(1u << (s.count - 1)) : 0;
        if (s.wide)
            s.pack = PackOp::TEXT_WIDE;
        else
            s.pack = s.count >= 8 && s.count <= kWindow ? PackOp::TEXT_PAIR : PackOp::TEXT;
    }
}

constexpr uint64_t kBlock = 16;

constexpr uint64_t roundToBlock(uint64_t n)
{
    return (n + kBlock - 1) & ~(kBlock - 1);
}

// Whether n bytes at native offset `at` may move as whole 16-byte blocks: the native image holds the
// bytes up to the next multiple of 16, and the steps after them pack at least the bytes past n when
// full (the output has room for the largest packing, so those bytes are scratch when written).
bool blocksFit(const Program& program, uint64_t at, uint64_t n, size_t after)
{
    return at + roundToBlock(n) <= program.end && roundToBlock(n) - n <= after;
}

PackOp offsetOp(PackOp first, uint32_t by)
{
    return static_cast<PackOp>(static_cast<uint8_t>(first) + by);
}

// The roomy operation of a run of bytes or integers or a list of them in blocks, where they fit;
// else the step's own. after: the most bytes the steps after it pack to.
PackOp blocksOp(const Program& program, const Step& s, size_t after)
{
    switch (s.pack)
    {
    case PackOp::COPY:
        return blocksFit(program, s.offset, s.bytes, after) ? PackOp::COPY_BLOCKS : s.pack;
    case PackOp::SWAP2:
    case PackOp::SWAP4:
    case PackOp::SWAP8:
        if (blocksFit(program, s.offset, s.bytes, after))
            return offsetOp(PackOp::SWAP2_BLOCKS,
                            static_cast<uint32_t>(s.pack) - static_cast<uint32_t>(PackOp::SWAP2));
        return s.pack;
    case PackOp::LIST:
    {
        if (s.element == StepKind::CHARS || !IsFixedStep(s.element))
            return s.pack;
        const uint64_t room = uint64_t{s.count} * StepWidth(s.element);
        if (!blocksFit(program, s.dataOffset, room, after))
            return s.pack;
        switch (s.element)
        {
        case StepKind::COPY:
            return PackOp::LIST_COPY_BLOCKS;
        case StepKind::SWAP2:
            return PackOp::LIST_SWAP2_BLOCKS;
        case StepKind::SWAP4:
            return PackOp::LIST_SWAP4_BLOCKS;
        default:
            return PackOp::LIST_SWAP8_BLOCKS;
        }
    }
    default:
        return s.pack;
    }
}

// The width index (0: 16-bit, 1: 32-bit, 2: 64-bit) of one integer; -1 for another operation.
int oneIndex(PackOp op)
{
    switch (op)
    {
    case PackOp::SWAP2_ONE:
        return 0;
    case PackOp::SWAP4_ONE:
        return 1;
    case PackOp::SWAP8_ONE:
        return 2;
    default:
        return -1;
    }
}

// The width index of a run in blocks; -1 for another operation.
int blocksIndex(PackOp op)
{
    if (op < PackOp::SWAP2_BLOCKS || op > PackOp::SWAP8_BLOCKS)
        return -1;
    return static_cast<int>(op) - static_cast<int>(PackOp::SWAP2_BLOCKS);
}

// The operation of a wide text taking the steps after it (the followers), or TEXT_WIDE: another wide
// text and one integer, another wide text, one integer, or a run in blocks.
PackOp fuseWideText(const Step* next, const Step* end)
{
    const bool text = next != end && next->pack == PackOp::TEXT_WIDE;
    if (text && next + 1 != end)
        if (const int one = oneIndex(next[1].pack); one >= 0)
            return offsetOp(PackOp::TEXT_WIDE_TEXT_WIDE_SWAP2, static_cast<uint32_t>(one));
    if (text)
        return PackOp::TEXT_WIDE_TEXT_WIDE;
    if (next == end)
        return PackOp::TEXT_WIDE;
    if (const int one = oneIndex(next->pack); one >= 0)
        return offsetOp(PackOp::TEXT_WIDE_SWAP2, static_cast<uint32_t>(one));
    if (const int blocks = blocksIndex(next->pack); blocks >= 0)
        return offsetOp(PackOp::TEXT_WIDE_SWAP2_BLOCKS, static_cast<uint32_t>(blocks));
    return PackOp::TEXT_WIDE;
}

// Program::roomy without its END: the steps with runs and lists in blocks where they fit, then each
// wide text with the steps it takes.
void buildRoomy(Program& program)
{
    program.roomy.assign(program.steps.begin(), program.steps.end());
    size_t after = 0; // the most bytes the steps after this one pack to
    for (size_t i = program.roomy.size(); i-- > 0;)
    {
        Step& s = program.roomy[i];
        s.pack = blocksOp(program, s, after);
        after += packedMaxOf(s);
        s.tail = static_cast<uint32_t>(after); // at most packedMax, below MAX_NATIVE_SIZE
    }
    Step* const end = program.roomy.data() + program.roomy.size();
    for (Step* s = program.roomy.data(); s != end; s += FusedSteps(s->pack))
    {
        if (s->pack == PackOp::TEXT_WIDE)
            s->pack = fuseWideText(s + 1, end);
    }
}

} // namespace

void BuildSteps(Program& program)
{
    program.steps.clear();
    Builder(program.steps).Add(program, 0);
    program.steps.shrink_to_fit();

    // Each run of fixed steps carries its packed size in its first step.
    uint32_t* run = nullptr;
    uint32_t total = 0;
    program.fixed = true;
    for (Step& s : program.steps)
    {
        if (!IsFixedStep(s.kind))
        {
            run = nullptr;
            program.fixed = false;
            continue;
        }
        if (run == nullptr)
            run = &s.run;
        *run += s.bytes;
        total += s.bytes;
    }
    program.fixedSize = program.fixed ? total : 0;
    choosePackOps(program);
    buildRoomy(program);
    Step end{};
    end.pack = PackOp::END;
    program.roomy.push_back(end);
}

} // namespace xw_proto::layout
