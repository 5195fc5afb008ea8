// zova_range_decode.wgsl
// Decodes one range coder group per invocation into the shared output.
// Damaged groups stop early: a zero range, an end symbol before the group's
// decoded length, or no end symbol within it. When the host binds one word
// more than the payload, that word receives the failure's code.

const WORKGROUP_SIZE: u32 = 32u;

const STATE_BITS: u32 = 32u;
const PROB_BITS: u32 = 16u;
const DIGIT_BITS: u32 = 8u;
const TOP_BITS: u32 = 24u;
const MAX_RANGE: u32 = 0xFFFFFFFFu;
const MIN_RANGE: u32 = 0xFFFFu;
const TOP: u32 = 0xFFFFFFu;
const MAX_SYMBOLS: u32 = 65535u;
const NUM_SYMBOLS: u32 = 257u;
const EOF: u32 = 256u;

// The status codes of include/zova/gpu.h, by the same names.
const ZOVA_GPU_RC_STATUS_ZERO_RANGE: u32 = 1u;
const ZOVA_GPU_RC_STATUS_EARLY_END: u32 = 2u;
const ZOVA_GPU_RC_STATUS_OVERRUN: u32 = 3u;

struct FreqTable {
    total: u32,
    cumulative: array<u32, 258>,
}

struct BlockInfo {
    startEncoded: u32,
    lenEncoded: u32,
    startDecoded: u32,
    lenDecoded: u32,
}

struct Decoder {
    low: u32,
    range: u32,
    code: u32,
    bytesRead: u32,
    totalBytes: u32,
}

@group(0) @binding(0) var<storage, read> u_frequencyTable: FreqTable;
@group(0) @binding(1) var<storage, read> u_encoded: array<u32>;
@group(0) @binding(2) var<storage, read_write> u_decoded: array<u32>;
@group(0) @binding(3) var<storage, read> u_blockInfo: array<BlockInfo>;

fn read_digit(dec: ptr<function, Decoder>, start: u32) -> u32 {
    if ((*dec).bytesRead >= (*dec).totalBytes) {
        return 0u;
    }
    let index = start + (*dec).bytesRead;
    (*dec).bytesRead = (*dec).bytesRead + 1u;
    let word = index / 4u;
    if (word >= arrayLength(&u_encoded)) {
        return 0u;
    }
    return (u_encoded[word] >> (8u * (index % 4u))) & 0xFFu;
}

// The status word follows the payload's last word, if the host bound it.
fn report(status: u32) {
    let count = arrayLength(&u_blockInfo);
    let last = u_blockInfo[count - 1u];
    let statusWord = (last.startDecoded + last.lenDecoded + 3u) / 4u;
    if (statusWord < arrayLength(&u_decoded)) {
        u_decoded[statusWord] = status;
    }
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let group = gid.x;
    if (group >= arrayLength(&u_blockInfo)) {
        return;
    }
    let info = u_blockInfo[group];
    let total = u_frequencyTable.total;
    if (total == 0u) {
        report(ZOVA_GPU_RC_STATUS_ZERO_RANGE);
        return;
    }

    var dec: Decoder;
    dec.low = 0u;
    dec.range = MAX_RANGE;
    dec.code = 0u;
    dec.totalBytes = info.lenEncoded;
    dec.bytesRead = 0u;
    for (var i = 0u; i < 4u; i = i + 1u) {
        dec.code = (dec.code << DIGIT_BITS) | read_digit(&dec, info.startEncoded);
    }

    // Each symbol either ends the group or puts one byte, so the group takes
    // at most lenDecoded + 1 symbols.
    var written = 0u;
    loop {
        dec.range = dec.range / total;
        let value = (dec.code - dec.low) / dec.range;
        var symbol = 0u;
        if (value >= u_frequencyTable.cumulative[1]) {
            var lower = 1u;
            var upper = NUM_SYMBOLS;
            while (upper - lower > 1u) {
                let mid = (lower + upper) / 2u;
                if (u_frequencyTable.cumulative[mid] > value) {
                    upper = mid;
                } else {
                    lower = mid;
                }
            }
            symbol = lower;
        }
        let cumLow = u_frequencyTable.cumulative[symbol];
        dec.low = dec.low + cumLow * dec.range;
        dec.range = dec.range * (u_frequencyTable.cumulative[symbol + 1u] - cumLow);
        // A zero range never normalises: only a damaged table gets here.
        if (dec.range == 0u) {
            report(ZOVA_GPU_RC_STATUS_ZERO_RANGE);
            return;
        }
        loop {
            if ((dec.low ^ (dec.low + dec.range)) > TOP) {
                if (dec.range <= MIN_RANGE) {
                    dec.range = (0u - dec.low) & MIN_RANGE;
                } else {
                    break;
                }
            }
            dec.code = (dec.code << DIGIT_BITS) | read_digit(&dec, info.startEncoded);
            dec.low = dec.low << DIGIT_BITS;
            dec.range = dec.range << DIGIT_BITS;
            if (dec.range == 0u) {
                report(ZOVA_GPU_RC_STATUS_ZERO_RANGE);
                return;
            }
        }

        if (symbol == EOF) {
            if (written != info.lenDecoded) {
                report(ZOVA_GPU_RC_STATUS_EARLY_END);
            }
            return;
        }
        if (written >= info.lenDecoded) {
            report(ZOVA_GPU_RC_STATUS_OVERRUN);
            return;
        }
        let index = info.startDecoded + written;
        let word = index / 4u;
        let shift = 8u * (index % 4u);
        if (shift == 0u) {
            u_decoded[word] = symbol;
        } else {
            u_decoded[word] = u_decoded[word] | (symbol << shift);
        }
        written = written + 1u;
    }
}
