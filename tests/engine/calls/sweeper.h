// The sweep of the call layer: the hostile values every command is called
// with, by parameter type, and the command table (written at build time by
// scripts/sweep-commands.py from clang's reading of the call layer).
//
// A command's parameters get one value of their kind each, in a few
// combinations: combination k < kValueCount gives every parameter value k
// of its kind ("all zero", "all -1", "all largest", "all smallest", ...),
// the others mix them by the parameter's position. Pointers are null,
// references and records are value-initialised.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace sweep {

inline constexpr int kValueCount = 6;
// Every parameter at value k (0..5), then six mixes.
inline constexpr int kCombinationCount = 12;

inline int ValueIndex(int combination, int parameter) {
  return combination < kValueCount ? combination : (combination + parameter + 1) % kValueCount;
}

inline constexpr int64_t kIntegers[kValueCount] = {0, -1, INT32_MAX, INT32_MIN, 1, 70000};
inline constexpr double kReals[kValueCount] = {
    0, -1, 1e30, -1e30, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};

// The texts (the first is null where the type can hold it). They live as
// long as the process: a command may keep a text it is given.
const char* Text(int index);
// A text of the engine's own allocator holding Text(index) with room to
// append a long text twice, for the parameters a command frees, replaces
// or appends to (null for index 0).
char* EngineText(int index);
// Gives back a string a command returned.
void FreeEngineText(char* text);
std::string ShowText(const char* text);
std::string ShowReal(double value);

// One argument of type T at value index: Get() is what the command gets,
// Show(index) how the report writes it.
template <class T, class = void>
struct Argument {
  // Records, references and everything else: a value-initialised object.
  using Stored = std::remove_cvref_t<T>;
  Stored value{};
  explicit Argument(int) {}
  T Get() {
    if constexpr (std::is_rvalue_reference_v<T>) {
      return std::move(value);
    } else {
      return value;
    }
  }
  static std::string Show(int) { return "{}"; }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_same_v<T, bool>>> {
  bool value;
  explicit Argument(int index) : value(kIntegers[index] != 0) {}
  bool Get() { return value; }
  static std::string Show(int index) { return kIntegers[index] != 0 ? "true" : "false"; }
};

template <class T>
struct Argument<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
  T value;
  explicit Argument(int index) : value(static_cast<T>(kIntegers[index])) {}
  T Get() { return value; }
  static std::string Show(int index) {
    const T value = static_cast<T>(kIntegers[index]);
    if constexpr (std::is_enum_v<T>) {
      return std::to_string(static_cast<int64_t>(value));
    } else if constexpr (std::is_signed_v<T>) {
      return std::to_string(static_cast<int64_t>(value));
    } else {
      return std::to_string(static_cast<uint64_t>(value));
    }
  }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  T value;
  explicit Argument(int index) : value(static_cast<T>(kReals[index])) {}
  T Get() { return value; }
  static std::string Show(int index) { return ShowReal(static_cast<double>(static_cast<T>(kReals[index]))); }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_same_v<T, const char*>>> {
  const char* value;
  explicit Argument(int index) : value(Text(index)) {}
  const char* Get() { return value; }
  static std::string Show(int index) { return ShowText(Text(index)); }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_same_v<T, char*>>> {
  char* value;
  explicit Argument(int index) : value(EngineText(index)) {}
  char* Get() { return value; }
  static std::string Show(int index) { return ShowText(Text(index)); }
};

template <class T>
struct Argument<
    T, std::enable_if_t<std::is_pointer_v<T> && !std::is_same_v<T, const char*> && !std::is_same_v<T, char*>>> {
  explicit Argument(int) {}
  T Get() { return nullptr; }
  static std::string Show(int) { return "null"; }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_same_v<std::remove_cvref_t<T>, std::string_view>>> {
  std::string_view value;
  explicit Argument(int index) {
    if (const char* text = Text(index)) value = text;
  }
  std::string_view Get() { return value; }
  static std::string Show(int index) { return Text(index) == nullptr ? "{}" : ShowText(Text(index)); }
};

template <class T>
struct Argument<T, std::enable_if_t<std::is_same_v<std::remove_cvref_t<T>, std::string>>> {
  std::string value;
  explicit Argument(int index) : value(Text(index) ? Text(index) : "") {}
  T Get() {
    if constexpr (std::is_rvalue_reference_v<T>) {
      return std::move(value);
    } else {
      return value;
    }
  }
  static std::string Show(int index) { return ShowText(Text(index) ? Text(index) : ""); }
};

// A command of the table: its name, its type as declared, and how to call
// it with a combination.
struct Command {
  const char* name;
  const char* signature;
  int parameters;
  void (*function)();
  // The arguments of a combination, as the report writes them.
  std::string (*describe)(int combination);
  // Calls the command with a combination; givesBack: the command is one
  // that gives the strings it is passed back to the allocator.
  void (*call)(void (*function)(), int combination, bool givesBack);
  bool givesBack;
};

// The commands named Free... (FreeString, FreeRunTimeString) free the
// strings they are passed; every other command either returns a string
// in place of the one it was given first, or leaves its strings with the
// caller.
constexpr bool GivesStringsBack(std::string_view name) {
  const size_t scope = name.rfind("::");
  return name.substr(scope == std::string_view::npos ? 0 : scope + 2).starts_with("Free");
}

template <class R, class... A, size_t... I>
std::string Describe([[maybe_unused]] int combination, std::index_sequence<I...>) {
  std::string shown;
  ((shown += (I == 0 ? "" : ", ") + Argument<A>::Show(ValueIndex(combination, static_cast<int>(I)))), ...);
  return shown;
}

// A string the sweep made for a command that kept it with the caller.
template <class T>
void GiveBack(Argument<T>& argument) {
  if constexpr (std::is_same_v<T, char*>) FreeEngineText(argument.value);
}

template <class R, class... A, size_t... I>
void Call(void (*function)(), [[maybe_unused]] int combination, [[maybe_unused]] bool givesBack,
          std::index_sequence<I...>) {
  std::tuple<Argument<A>...> arguments{Argument<A>(ValueIndex(combination, static_cast<int>(I)))...};
  auto* f = reinterpret_cast<R (*)(A...)>(function);
  if constexpr (std::is_same_v<R, char*>) {
    // A command that takes a string of the engine first (the string it
    // replaces, or the one it edits) returns one the caller owns.
    char* result = f(std::get<I>(arguments).Get()...);
    if constexpr (sizeof...(A) > 0) {
      if constexpr (std::is_same_v<std::tuple_element_t<0, std::tuple<A...>>, char*>) FreeEngineText(result);
    }
  } else {
    (void)f(std::get<I>(arguments).Get()...);
    if (!givesBack) {
      (GiveBack(std::get<I>(arguments)), ...);
    }
  }
}

template <class R, class... A>
constexpr Command Entry(const char* name, const char* signature, R (*function)(A...)) {
  return Command{name,
                 signature,
                 static_cast<int>(sizeof...(A)),
                 reinterpret_cast<void (*)()>(function),
                 [](int combination) { return Describe<R, A...>(combination, std::index_sequence_for<A...>{}); },
                 [](void (*f)(), int combination, bool givesBack) {
                   Call<R, A...>(f, combination, givesBack, std::index_sequence_for<A...>{});
                 },
                 GivesStringsBack(name)};
}

extern const Command kCommands[];
extern const size_t kCommandCount;

}  // namespace sweep
