#include "runtime/placeholders/placeholder_entries.h"

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "runtime/entry/runtime_entry.h"

namespace kemo::runtime::placeholders {
namespace {

// Failure values of the table.
struct Nothing {};
constexpr Nothing kNothing{};
// Null of whatever handle or pointer type the entry returns.
struct NullValue {
  template <class T>
  constexpr operator T() const noexcept {
    static_assert(std::is_pointer_v<T> || HandleTraits<T>::kIsHandle, "null is the failure of handles and pointers");
    return T{};
  }
};
constexpr NullValue kNull{};
constexpr CStatusCode kFailure = NativeEnums::toC(NativeStatusCode::Failure);

template <class A, class = void>
struct IsMirroredEnum : std::false_type {};
template <class A>
struct IsMirroredEnum<A, std::void_t<typename EnumMirror<A>::Native>> : std::true_type {};

// The runtime converts enumeration arguments before an entry runs; a value
// outside the mirror gives no constant, and no entry here fails on it.
template <class... A>
void convertEnumerations(const std::tuple<A...>& examined) noexcept {
  std::apply(
      [](auto... argument) {
        auto convert = [](auto value) {
          if constexpr (IsMirroredEnum<decltype(value)>::value) {
            (void)NativeEnums::toNative(value);
          }
        };
        (convert(argument), ...);
        (void)convert;  // rows without enumerations
      },
      examined);
}

// Looks `handle` up in its kind's table: "Invalid handle" (or "integer
// overflow") for a number outside the table; nothing for 0 or a free slot.
// An object found there would have to implement the area's interface, which
// nothing in this library does.
template <class H>
void lookUpExpectingNoObject(H handle) {
  if constexpr (HandleTraits<H>::kIsHandle) {
    const std::shared_ptr<entry::RuntimeObject> object =
        entry::objectHandleTable(HandleTraits<H>::kKind).lookup(static_cast<RuntimeObjectHandle>(handle));
    if (object) {
      throw entry::RuntimeError(std::string("class ") + object->className() + " cannot be cast to class " +
                                HandleTraits<H>::kInterface);
    }
  }
}

// Runs `body` under the entry convention for result type R.
template <class R, class F, class Body>
R run(RuntimeThreadHandle thread, F failure, Body&& body) noexcept {
  if constexpr (std::is_void_v<R>) {
    static_assert(std::is_same_v<F, Nothing>, "entries without result fail with nothing");
    entry::runVoidEntry(thread, std::forward<Body>(body));
  } else {
    static_assert(!std::is_same_v<F, Nothing>, "entries with a result fail with a value");
    static_assert(!std::is_same_v<R, CStatusCode> || std::is_same_v<F, CStatusCode>,
                  "status results fail with kFailure");
    return entry::runEntry(thread, static_cast<R>(failure), std::forward<Body>(body));
  }
}

// U: the operation is not supported; the error carries no message.
template <class R, class F, class... A>
R unsupportedEntry(RuntimeThreadHandle thread, F failure, const std::tuple<A...>& examined) noexcept {
  static_assert(!(HandleTraits<A>::kIsHandle || ...), "unsupported entries look at no handle");
  convertEnumerations(examined);
  return run<R>(thread, failure, []() -> R { throw entry::RuntimeError(); });
}

// H: every handle is looked up in order; when none is outside its table,
// the operation meets the absent first object, an error without message.
template <class R, class F, class... A>
R handleCheckingEntry(RuntimeThreadHandle thread, F failure, const std::tuple<A...>& examined) noexcept {
  static_assert((HandleTraits<A>::kIsHandle || ...), "handle-checking entries look at a handle");
  convertEnumerations(examined);
  return run<R>(thread, failure, [&]() -> R {
    std::apply([](auto... argument) { (lookUpExpectingNoObject(argument), ...); }, examined);
    throw entry::RuntimeError();
  });
}

// R: the release procedure on the handle's table; never prints.
template <class R, class F, class H>
void releaseEntry(RuntimeThreadHandle thread, F, const std::tuple<H>& examined) noexcept {
  static_assert(std::is_void_v<R> && HandleTraits<H>::kIsHandle, "release entries take one handle");
  entry::runReleaseEntry(thread, HandleTraits<H>::kKind, static_cast<RuntimeObjectHandle>(std::get<0>(examined)));
}

}  // namespace

#define KEMO_PLACEHOLDER_KIND_U unsupportedEntry
#define KEMO_PLACEHOLDER_KIND_H handleCheckingEntry
#define KEMO_PLACEHOLDER_KIND_R releaseEntry

extern "C" {
#define KEMO_PLACEHOLDER(area, Name, kind, Result, Parameters, Examined, Failure)                 \
  Result __kemo_##Name Parameters {                                                               \
    return KEMO_PLACEHOLDER_KIND_##kind<Result>(thread, Failure, std::make_tuple Examined);       \
  }
#include "runtime/placeholders/placeholder_entries.inc"
#undef KEMO_PLACEHOLDER
}  // extern "C"

}  // namespace kemo::runtime::placeholders
