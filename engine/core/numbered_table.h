// The table every resource module keeps its numbered items in: a hash index
// for look-up by number plus a list in insertion order, so that walks over
// all items (drawing, deleting all, listing) keep the order items were made
// in. Items live in list nodes and never move: a pointer to an item stays
// valid until that item is removed.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

#include "engine/core/errors.h"

namespace engine {

// The largest number a resource command accepts (sprites, images, bitmaps,
// sounds, music, objects, meshes, ...): 1..kMaxResourceNumber.
inline constexpr int32_t kMaxResourceNumber = 22000000;

inline bool InResourceRange(int32_t n) { return n >= 1 && n <= kMaxResourceNumber; }

template <typename T>
class NumberedTable {
 public:
  struct Entry {
    int32_t id;
    T item;
  };

  T* Find(int32_t id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second->item;
  }
  const T* Find(int32_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second->item;
  }
  bool Contains(int32_t id) const { return index_.count(id) != 0; }

  // Stores item under id. A number already present has its item replaced
  // where it stands, so it keeps its place in the order.
  T& Add(int32_t id, T item) {
    auto it = index_.find(id);
    if (it != index_.end()) {
      it->second->item = std::move(item);
      return it->second->item;
    }
    entries_.push_back(Entry{id, std::move(item)});
    auto last = std::prev(entries_.end());
    index_.emplace(id, last);
    return last->item;
  }

  // Removes id; false when it was not there.
  bool Remove(int32_t id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // Removes the item and hands it to the caller (for teardown that needs it).
  bool Take(int32_t id, T& out) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    out = std::move(it->second->item);
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }

  void Clear() {
    index_.clear();
    entries_.clear();
  }

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }

  // Zero-based place of id in insertion order, or Count() when absent.
  int32_t Position(int32_t id) const {
    int32_t i = 0;
    for (const Entry& e : entries_) {
      if (e.id == id) return i;
      ++i;
    }
    return i;
  }

  // Walks in insertion order; entries may be read and changed, not removed
  // (collect ids first to remove during a walk).
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::list<Entry> entries_;
  std::unordered_map<int32_t, typename std::list<Entry>::iterator> index_;
};

// The one number check of the resource commands: n must lie in
// 1..kMaxResourceNumber (else rangeError is recorded) and be present (else
// missingError). Returns the item, or null after recording the error.
// The error names the command that asked (where).
template <typename T>
T* GetNumbered(NumberedTable<T>& table, int32_t n, int32_t rangeError, int32_t missingError,
               const char* where = __builtin_FUNCTION()) {
  if (!InResourceRange(n)) {
    SetRunTimeError(rangeError, where);
    return nullptr;
  }
  T* item = table.Find(n);
  if (item == nullptr) SetRunTimeError(missingError, where);
  return item;
}

// The range half alone, for commands that make item n.
inline bool CheckResourceNumber(int32_t n, int32_t rangeError,
                                const char* where = __builtin_FUNCTION()) {
  if (InResourceRange(n)) return true;
  SetRunTimeError(rangeError, where);
  return false;
}

}  // namespace engine
