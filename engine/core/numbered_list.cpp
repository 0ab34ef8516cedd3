/*
 * Keeps items under integer ids in a doubly linked list. Adding appends at the tail or, when
 * duplicates are refused, swaps the data of the node already there; removal and look-up walk from
 * the head and act on the first match. Walks are bounded by the count as well as by null links, so
 * head, tail and count have to change together.
 */
#include "engine/core/numbered_list.h"

#include <new>

namespace engine {

void ClearNumberedList(NumberedList& list) {
  list.tail = nullptr;
  list.head = nullptr;
  list.count = 0;
}

// Leaves head, tail and count as they were, now naming freed nodes, so ClearNumberedList must
// follow before the list is used again; ClearAllNumberedList runs the two in that order.
void FreeNumberedListNodes(NumberedList& list) {
  NumberedListNode* node = list.head;
  for (int32_t i = 0; i < list.count && node; ++i) {
    NumberedListNode* next = node->next;
    delete node;
    node = next;
  }
}

void* AddToNumberedList(NumberedList& list, int32_t id, void* data, int32_t allowDuplicate) {
  auto* node = new (std::nothrow) NumberedListNode;
  if (!node) return nullptr;
  // Without duplicates the whole list is searched: an id may stand anywhere,
  // since nodes keep insertion order.
  if (allowDuplicate == 0) {
    NumberedListNode* existing = list.head;
    for (int32_t i = 0; i < list.count && existing; ++i, existing = existing->next) {
      if (existing->id == id) {
        existing->data = data;
        // The node made before the search is surplus once an existing one has taken the data.
        delete node;
        return data;
      }
    }
  }
  node->id = id;
  node->data = data;
  node->previous = list.tail;
  node->next = nullptr;
  if (list.count > 0 && list.tail) list.tail->next = node;
  list.tail = node;
  if (list.count == 0) list.head = node;
  ++list.count;
  return node;
}

void RemoveFromNumberedList(NumberedList& list, int32_t id) {
  NumberedListNode* node = list.head;
  for (int32_t i = 0; i < list.count && node && node->id != id; ++i) node = node->next;
  // The walk also ends when the nodes run out, so the id is tested again before unlinking.
  if (!node || node->id != id) return;
  if (node->previous)
    node->previous->next = node->next;
  else
    list.head = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    list.tail = node->previous;
  --list.count;
  delete node;
}

void* FindInNumberedList(const NumberedList& list, int32_t id, int32_t* position) {
  NumberedListNode* node = list.head;
  for (int32_t i = 0; i < list.count && node; ++i, node = node->next) {
    if (node->id == id) {
      if (position) *position = i;
      return node->data;
    }
  }
  if (position) *position = list.count;
  return nullptr;
}

int32_t GetNumberedListCount(const NumberedList& list) { return list.count; }

void ClearAllNumberedList(NumberedList& list) {
  FreeNumberedListNodes(list);
  ClearNumberedList(list);
}

}  // namespace engine
