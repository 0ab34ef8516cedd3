/*
 * Turns plain bytes into ZIP members and joins members into an archive in memory. MakeZipMember
 * picks an encoder by method number and records the checksum and size of the plain content;
 * BuildZip then lays out headers, data and directory. Reduce and implode first turn the input into
 * literals and matches found by Matcher, then count them, and only then write bits, because their
 * tables go ahead of the data. Shrink works in one pass over a table that changes as codes are
 * sent. The generators at the end make repeatable input from a seed.
 */
#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <unordered_map>

namespace testsupport {

namespace {

// Low byte first, and only the low 16 bits of v go out, so 0x0021 becomes 21 00.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Bits least significant first, as every ZIP method reads them.
class BitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      // count_ is the number of bits used in the last byte, and 0 means the next bit needs a new
      // one. Put(1, 1) then Put(5, 3) gives the single byte 0x0B; unused high bits of the last
      // byte stay zero.
      if (count_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << count_);
      count_ = (count_ + 1) & 7;
    }
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

// Longest earlier match at pos within maxDistance, up to maxLength bytes,
// through hash chains of 3 bytes. Length 0 when none of at least 3.
struct Matcher {
  std::span<const uint8_t> data;
  // head holds the newest position for each hash and previous links each position to the one
  // before it with the same hash; -1 ends a chain.
  std::vector<int64_t> head = std::vector<int64_t>(1 << 15, -1);
  std::vector<int64_t> previous;
  explicit Matcher(std::span<const uint8_t> d) : data(d), previous(d.size(), -1) {}
  uint32_t Hash(size_t pos) const { return ((data[pos] << 10) ^ (data[pos + 1] << 5) ^ data[pos + 2]) & 0x7FFF; }
  void Insert(size_t pos) {
    // The last two positions have no 3 bytes to hash, so they are left out, which lets callers
    // insert every position of a match without checking.
    if (pos + 3 > data.size()) return;
    const uint32_t h = Hash(pos);
    previous[pos] = head[h];
    head[h] = static_cast<int64_t>(pos);
  }
  void Find(size_t pos, size_t maxDistance, size_t maxLength, size_t& length, size_t& distance) const {
    length = distance = 0;
    if (pos + 3 > data.size()) return;
    // At most 48 candidates are tried, which bounds the time on long runs of one byte, where every
    // position lands in the same chain.
    int tries = 48;
    for (int64_t at = head[Hash(pos)]; at >= 0 && tries-- > 0; at = previous[static_cast<size_t>(at)]) {
      const size_t d = pos - static_cast<size_t>(at);
      // Chains run from newest to oldest, so distances only grow and nothing further along can be
      // in range.
      if (d > maxDistance) break;
      size_t n = 0;
      while (n < maxLength && pos + n < data.size() && data[static_cast<size_t>(at) + n] == data[pos + n]) ++n;
      // Strictly longer, so among equal matches the nearest wins. Different triples can share a
      // hash (first bytes 0x41 and 0x61 do, the mask drops the bit between them), so the length
      // found can be below 3 and callers test it.
      if (n > length) {
        length = n;
        distance = d;
      }
    }
  }
};

// Code lengths of at most 16 bits for every symbol (each gets a code).
std::vector<int> CodeLengths(std::vector<uint64_t> frequencies) {
  const size_t n = frequencies.size();
  for (;;) {
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    // The added 1 gives symbols that never occur a weight, so they too get a code and an all-zero
    // table still makes a tree.
    for (size_t i = 0; i < n; ++i) heap.push({frequencies[i] + 1, static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (heap.size() > 1) {
      const Node a = heap.top();
      heap.pop();
      const Node b = heap.top();
      heap.pop();
      parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
      heap.push({a.first + b.first, next++});
    }
    std::vector<int> lengths(n, 0);
    int longest = 0;
    for (size_t i = 0; i < n; ++i) {
      for (int at = static_cast<int>(i); parent[static_cast<size_t>(at)] >= 0; at = parent[static_cast<size_t>(at)])
        ++lengths[i];
      longest = std::max(longest, lengths[i]);
    }
    if (longest <= 16) return lengths;
    // Halving flattens the weights and shortens the longest path. It ends at the latest when all
    // are 0 and weigh 1 each: 256 symbols then get 8 bits each, 64 get 6.
    for (uint64_t& f : frequencies) f /= 2;
  }
}

// An implode tree: its description and each symbol's code as read (the
// inverse of the canonical code, first bit first).
struct ImplodeTree {
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
  // Each byte holds a run of equal lengths, run - 1 in the high four bits and length - 1 in the
  // low four: five symbols of 8 bits give 0x47. A byte with the number of such bytes less one goes
  // first.
  void Describe(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < lengths.size();) {
      size_t run = 1;
      while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
      bytes.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
      i += run;
    }
    out.push_back(static_cast<uint8_t>(bytes.size() - 1));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  void Write(BitWriter& bits, size_t symbol) const {
    // Put sends the low bit first, so the code goes out one bit at a time from its top bit.
    for (int i = lengths[symbol] - 1; i >= 0; --i) bits.Put((codes[symbol] >> i) & 1u, 1);
  }
};

ImplodeTree MakeImplodeTree(const std::vector<uint64_t>& frequencies) {
  ImplodeTree tree;
  tree.lengths = CodeLengths(frequencies);
  tree.codes.assign(frequencies.size(), 0);
  uint32_t code = 0;
  // Codes are handed out by rising length, then by symbol, and shifted left on each new length so
  // that no code begins another. The inversion makes the first two codes of length 2 read 11 and
  // 10 instead of 00 and 01.
  for (int length = 1; length <= 16; ++length) {
    for (size_t s = 0; s < frequencies.size(); ++s)
      if (tree.lengths[s] == length) tree.codes[s] = ~code++ & ((1u << length) - 1);
    code <<= 1;
  }
  return tree;
}

}  // namespace

uint32_t Crc32ForTest(std::span<const uint8_t> data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::vector<uint8_t> DeflateForTest(std::span<const uint8_t> data, int level) {
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream without its header and checksum, the
  // form a ZIP member holds.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case for this stream's settings, so one deflate call with
  // Z_FINISH has room for everything.
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> ShrinkForTest(std::span<const uint8_t> data, int clearEvery) {
  // A copy of the decoder's table, changed exactly as the decoder changes
  // it, so that every code sent means the same string on both sides.
  constexpr uint32_t kCodes = 8192, kFree = 0xFFFF, kRoot = 0xFFFE;
  std::vector<uint32_t> parent(kCodes), value(kCodes);
  for (uint32_t c = 0; c < kCodes; ++c) {
    parent[c] = c < 256 ? kRoot : kFree;
    value[c] = c & 0xFF;
  }
  std::unordered_map<uint32_t, uint32_t> children;  // parent << 8 | byte -> code
  BitWriter bits;
  if (data.empty()) return {};
  int width = 9;
  // Code 256 is a command: followed by 1 it widens the codes by one bit, followed by 2 it clears.
  // Code 512 at width 9 is thus sent as 256 and 1 in 9 bits, then 512 in 10.
  auto send = [&](uint32_t code) {
    while (code >= (1u << width)) {
      bits.Put(256, width);
      bits.Put(1, width);
      ++width;
    }
    bits.Put(code, width);
  };
  // Returns kCodes when nothing above last is free. Searches start from 256, so the first entry
  // made is 257 and the command code is never given out.
  auto freeAfter = [&](uint32_t last) {
    uint32_t next = last + 1;
    while (next < kCodes && parent[next] != kFree) ++next;
    return next;
  };
  send(data[0]);
  uint32_t previous = data[0], lastAdded = 256;
  size_t previousStart = 0, previousLength = 1, pos = 1;
  int sent = 0;
  bool justCleared = false;
  while (pos < data.size()) {
    // A full table must be cleared before the next entry is made, since every code sent after the
    // first one adds an entry.
    if (freeAfter(lastAdded) >= kCodes || (clearEvery > 0 && ++sent % clearEvery == 0)) {
      bits.Put(256, width);
      bits.Put(2, width);
      // Parents are marked before anything is freed, so a chain of entries loses only its last
      // link in one clear, not the whole chain.
      std::vector<bool> isParent(kCodes, false);
      for (uint32_t c = 257; c < kCodes; ++c)
        if (parent[c] != kFree && parent[c] != kRoot) isParent[parent[c]] = true;
      for (uint32_t c = 257; c < kCodes; ++c)
        if (!isParent[c]) parent[c] = kFree;
      lastAdded = 256;
      justCleared = true;
    }
    const uint32_t next = freeAfter(lastAdded);
    uint32_t code = data[pos];
    size_t length = 1;
    while (pos + length < data.size()) {
      // children is not purged on a clear, so a hit counts only if the table still holds that
      // parent and byte under the code.
      const auto it = children.find(code << 8 | data[pos + length]);
      if (it == children.end() || parent[it->second] != code || value[it->second] != data[pos + length]) break;
      code = it->second;
      ++length;
    }
    // The entry about to be made: the previous string and its own first byte.
    const size_t kwk = previousLength + 1;
    // The reader can use the entry it is just making, as its last byte equals its first. For "aaa"
    // the codes are 97 and then 257, which stands for "aa" before it is in the table. Right after
    // a clear this is barred, because the previous code may itself have been freed.
    if (!justCleared && kwk > length && pos + kwk <= data.size() &&
        std::equal(data.begin() + static_cast<std::ptrdiff_t>(previousStart),
                   data.begin() + static_cast<std::ptrdiff_t>(previousStart + previousLength),
                   data.begin() + static_cast<std::ptrdiff_t>(pos)) &&
        data[pos + previousLength] == data[previousStart]) {
      code = next;
      length = kwk;
    }
    send(code);
    // The new entry is the previous string plus the first byte of the current one, which the
    // reader can only complete once it has the current code.
    parent[next] = previous;
    value[next] = data[pos];
    children[previous << 8 | data[pos]] = next;
    lastAdded = next;
    previous = code;
    previousStart = pos;
    previousLength = length;
    pos += length;
    justCleared = false;
  }
  return bits.Take();
}

std::vector<uint8_t> ReduceForTest(std::span<const uint8_t> data, int factor, int maxFollowers) {
  constexpr uint8_t kDle = 144;
  const uint32_t mask = 0xFFu >> factor;
  const int shift = 8 - factor;
  // The byte after the escape shares its bits between distance and length: factor 1 keeps 7 for
  // length and reaches 512 back, factor 4 keeps 4 and reaches 4096.
  const size_t maxDistance = ((0xFFu >> shift) << 8) + 256;
  const size_t maxLength = mask + 255 + 3;
  std::vector<uint8_t> symbols;
  Matcher matcher(data);
  for (size_t pos = 0; pos < data.size();) {
    size_t length = 0, distance = 0;
    matcher.Find(pos, maxDistance, maxLength, length, distance);
    // A match of 3 within 256 bytes would make the byte after the escape 0, which marks a literal
    // 144, so it is sent as literals.
    if (length >= 3 && !(length == 3 && distance <= 256)) {
      const uint32_t extra = static_cast<uint32_t>(length - 3);
      symbols.push_back(kDle);
      symbols.push_back(static_cast<uint8_t>(((distance - 1) >> 8) << shift | std::min(extra, mask)));
      // A full length field means another byte follows, even if it is 0. With factor 1 a length of
      // 200 leaves 197, sent as 127 and then 70.
      if (extra >= mask) symbols.push_back(static_cast<uint8_t>(extra - mask));
      symbols.push_back(static_cast<uint8_t>((distance - 1) & 0xFF));
    } else {
      length = 1;
      symbols.push_back(data[pos]);
      if (data[pos] == kDle) symbols.push_back(0);
    }
    for (size_t i = 0; i < length; ++i) matcher.Insert(pos + i);
    pos += length;
  }
  // Follower sets: the most frequent successors of each symbol.
  std::vector<std::array<uint32_t, 256>> pairs(256);
  for (auto& row : pairs) row.fill(0);
  // The first symbol counts as following 0; the writing pass below starts from the same value, or
  // the sets would not match.
  uint8_t last = 0;
  for (uint8_t s : symbols) {
    ++pairs[last][s];
    last = s;
  }
  std::vector<std::vector<uint8_t>> sets(256);
  for (int x = 0; x < 256; ++x) {
    std::vector<int> order;
    for (int y = 0; y < 256; ++y)
      if (pairs[x][y]) order.push_back(y);
    // Candidates are gathered in byte order and the sort is stable, so ties go to the lower byte
    // and the output is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pairs[x][a] > pairs[x][b]; });
    for (size_t i = 0; i < order.size() && i < static_cast<size_t>(maxFollowers); ++i)
      sets[x].push_back(static_cast<uint8_t>(order[i]));
  }
  // Bits needed for an index into a set of that size, at least 1 if it has any member: 5 followers
  // take 3. The table ends at 32, the largest set allowed.
  static constexpr uint8_t kIndexBits[33] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                             5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  BitWriter bits;
  // Sets go out from symbol 255 down to 0, each with a 6-bit size, before any data.
  for (int x = 255; x >= 0; --x) {
    bits.Put(static_cast<uint32_t>(sets[x].size()), 6);
    for (uint8_t b : sets[x]) bits.Put(b, 8);
  }
  last = 0;
  for (uint8_t s : symbols) {
    const auto& set = sets[last];
    // With an empty set there is no flag bit, just the byte. Otherwise 0 announces an index into
    // the set and 1 a full byte.
    if (set.empty()) {
      bits.Put(s, 8);
    } else {
      const auto at = std::find(set.begin(), set.end(), s);
      if (at == set.end()) {
        bits.Put(1, 1);
        bits.Put(s, 8);
      } else {
        bits.Put(0, 1);
        bits.Put(static_cast<uint32_t>(at - set.begin()), kIndexBits[set.size()]);
      }
    }
    last = s;
  }
  return bits.Take();
}

std::vector<uint8_t> ImplodeForTest(std::span<const uint8_t> data, uint16_t flags) {
  const bool literalTree = (flags & 4) != 0;
  const int lowBits = (flags & 2) ? 7 : 6;
  const size_t minimum = literalTree ? 3 : 2;
  const size_t maxDistance = size_t{64} << lowBits;
  const size_t maxLength = minimum + 63 + 255;
  struct Token {
    bool literal;
    uint32_t a, b;  // byte, or length and distance
  };
  std::vector<Token> tokens;
  Matcher matcher(data);
  for (size_t pos = 0; pos < data.size();) {
    size_t length = 0, distance = 0;
    matcher.Find(pos, maxDistance, maxLength, length, distance);
    // Matcher hashes 3 bytes, so a match of 2 is not used even where the minimum allows it.
    if (length >= std::max<size_t>(minimum, 3)) {
      tokens.push_back({false, static_cast<uint32_t>(length), static_cast<uint32_t>(distance)});
    } else {
      length = 1;
      tokens.push_back({true, data[pos], 0});
    }
    for (size_t i = 0; i < length; ++i) matcher.Insert(pos + i);
    pos += length;
  }
  std::vector<uint64_t> literalCounts(256), lengthCounts(64), distanceCounts(64);
  for (const Token& t : tokens) {
    if (t.literal) {
      ++literalCounts[t.a];
    } else {
      // Lengths past the table share its last entry, 63, and carry an extra byte: with a minimum
      // of 3, length 70 is sent as 63 and then 4.
      ++lengthCounts[std::min<uint32_t>(t.a - static_cast<uint32_t>(minimum), 63)];
      ++distanceCounts[(t.b - 1) >> lowBits];
    }
  }
  std::vector<uint8_t> out;
  const ImplodeTree literals = MakeImplodeTree(literalCounts);
  const ImplodeTree lengths = MakeImplodeTree(lengthCounts);
  const ImplodeTree distances = MakeImplodeTree(distanceCounts);
  if (literalTree) literals.Describe(out);
  lengths.Describe(out);
  distances.Describe(out);
  BitWriter bits;
  for (const Token& t : tokens) {
    if (t.literal) {
      bits.Put(1, 1);
      if (literalTree)
        literals.Write(bits, t.a);
      else
        bits.Put(t.a, 8);
      continue;
    }
    bits.Put(0, 1);
    // The distance less one is split, low bits plain and the rest through the tree. With 6 low
    // bits, distance 300 gives 43 and then tree symbol 4.
    bits.Put((t.b - 1) & ((1u << lowBits) - 1), lowBits);
    distances.Write(bits, (t.b - 1) >> lowBits);
    const uint32_t l = t.a - static_cast<uint32_t>(minimum);
    if (l >= 63) {
      lengths.Write(bits, 63);
      bits.Put(l - 63, 8);
    } else {
      lengths.Write(bits, l);
    }
  }
  const std::vector<uint8_t> stream = bits.Take();
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

ZipWriterMember MakeZipMember(std::string name, uint16_t method, std::span<const uint8_t> content, uint16_t flags) {
  ZipWriterMember m;
  m.name = std::move(name);
  m.method = method;
  m.flags = flags;
  m.crc32 = Crc32ForTest(content);
  m.size = static_cast<uint32_t>(content.size());
  switch (method) {
    case 0: m.data.assign(content.begin(), content.end()); break;
    case 1: m.data = ShrinkForTest(content); break;
    case 2:
    case 3:
    case 4:
    // Methods 2 to 5 are reduce with factors 1 to 4.
    case 5: m.data = ReduceForTest(content, method - 1); break;
    case 6: m.data = ImplodeForTest(content, flags); break;
    case 8: m.data = DeflateForTest(content); break;
    // Other method numbers keep the content as it is, so an archive can carry a method that has no
    // encoder here.
    default: m.data.assign(content.begin(), content.end()); break;
  }
  return m;
}

std::vector<uint8_t> BuildZip(const std::vector<ZipWriterMember>& members, std::string_view comment) {
  std::vector<uint8_t> out, directory;
  for (const ZipWriterMember& m : members) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The local header and the directory entry share most fields in the same order, so one pass
    // writes both; the directory is kept apart until all members are out. Checksum and plain size
    // are taken from the member unchecked, so a test can set them at will.
    for (std::vector<uint8_t>* part : {&out, &directory}) {
      const bool central = part == &directory;
      Put32(*part, central ? 0x02014b50 : 0x04034b50);
      if (central) Put16(*part, 20);
      Put16(*part, 20);
      Put16(*part, m.flags);
      Put16(*part, m.method);
      Put16(*part, 0);       // time
      Put16(*part, 0x0021);  // 1980-01-01
      Put32(*part, m.crc32);
      Put32(*part, static_cast<uint32_t>(m.data.size()));
      Put32(*part, m.size);
      Put16(*part, static_cast<uint32_t>(m.name.size()));
      Put16(*part, 0);  // extra
      if (central) {
        Put16(*part, 0);  // comment
        Put16(*part, 0);  // disk
        Put16(*part, 0);  // internal attributes
        Put32(*part, 0);  // external attributes
        Put32(*part, offset);
      }
      part->insert(part->end(), m.name.begin(), m.name.end());
    }
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The count is written twice, for this disk and for the whole archive, which are the same here.
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, static_cast<uint32_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

std::vector<uint8_t> RepetitiveText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"textures/",
                                       "base_wall",
                                       "{\n",
                                       "}\n",
                                       "\tmap $lightmap\n",
                                       "\tblendFunc GL_DST_COLOR GL_ZERO\n",
                                       "surfaceparm nomarks\n",
                                       "qer_editorimage ",
                                       "metal",
                                       "_trim",
                                       ".tga",
                                       "\x90\x90",
                                       "\x90"};
  std::vector<uint8_t> out;
  uint32_t state = seed;
  while (out.size() < size) {
    // The index comes from the upper bits of the state: seed 1 gives 41 first, and 41 % 13 picks
    // "{\n". The words with 0x90 hold the value ReduceForTest uses as its escape, so that path is
    // run too.
    state = state * 214013u + 2531011u;
    const char* word = kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
    for (const char* c = word; *c && out.size() < size; ++c) out.push_back(static_cast<uint8_t>(*c));
    // About one word in eight is followed by a stray byte, which breaks up the repeats.
    if (((state >> 8) & 7) == 0 && out.size() < size) out.push_back(static_cast<uint8_t>(state >> 24));
  }
  return out;
}

std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t state = seed;
  for (uint8_t& b : out) {
    state = state * 214013u + 2531011u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return out;
}

}  // namespace testsupport
