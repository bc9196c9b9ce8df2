#pragma once
// The C interface hands out opaque pointers (KemoGroupPtr, KemoTrajectoryPtr,
// ...) to tag structs that are never defined; behind each handle is one
// object of the library. The folder that makes such an object states the
// pair once, beside the object's class, in the class's namespace:
//
//   KEMO_HANDLE_CASTS(KemoGroupPtr, Group)
//
// declares fromHandle(KemoGroupPtr) -> Group* and toHandle(Group*) ->
// KemoGroupPtr there, the only conversions between the two. Null stays null
// both ways.
#define KEMO_HANDLE_CASTS(HandlePtr, Object)                                                \
  inline Object* fromHandle(HandlePtr handle) { return reinterpret_cast<Object*>(handle); } \
  inline HandlePtr toHandle(Object* object) { return reinterpret_cast<HandlePtr>(object); }
