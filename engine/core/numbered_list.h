// The id-keyed doubly linked list the resource modules keep their numbered
// items in. It owns its nodes, never the items. Nodes are appended, so the
// list is in insertion order.
#pragma once

#include <cstdint>

namespace engine {

struct NumberedListNode {
  int32_t id = 0;
  void* data = nullptr;
  NumberedListNode* next = nullptr;
  NumberedListNode* previous = nullptr;
};

struct NumberedList {
  NumberedListNode* tail = nullptr;
  NumberedListNode* head = nullptr;
  int32_t count = 0;
};

void ClearNumberedList(NumberedList& list);
void FreeNumberedListNodes(NumberedList& list);
// Returns the new node; with allowDuplicate 0 and the id already present, that
// node's data is replaced and data is returned; null when no node could be had.
void* AddToNumberedList(NumberedList& list, int32_t id, void* data, int32_t allowDuplicate);
void RemoveFromNumberedList(NumberedList& list, int32_t id);
// Data of the first node with id (null when absent); position is its
// zero-based index, or count when absent.
void* FindInNumberedList(const NumberedList& list, int32_t id, int32_t* position = nullptr);
int32_t GetNumberedListCount(const NumberedList& list);
void ClearAllNumberedList(NumberedList& list);

}  // namespace engine
