#pragma once
// Parameter lists written once, as "(type) name" items, and turned by the preprocessor into a
// declaration list ("type name, ...") or an argument list ("name, ..."). The provider function table
// (ProviderFunctions.def) writes every argument list this way.
//
//   TESSAN_PARAMETERS((int32_t) id, (void*) value)  ->  int32_t id, void* value
//   TESSAN_ARGUMENTS((int32_t) id, (void*) value)   ->  id, value

#define TESSAN_PP_UNPAREN(...) __VA_ARGS__
#define TESSAN_PP_EAT(...)
#define TESSAN_PP_DECLARATION(item) TESSAN_PP_UNPAREN item
#define TESSAN_PP_NAME(item) TESSAN_PP_EAT item

// Rescans enough times for lists of up to 64 items.
#define TESSAN_PP_EXPAND(...)                                                                                \
    TESSAN_PP_EXPAND1(TESSAN_PP_EXPAND1(TESSAN_PP_EXPAND1(TESSAN_PP_EXPAND1(__VA_ARGS__))))
#define TESSAN_PP_EXPAND1(...)                                                                               \
    TESSAN_PP_EXPAND2(TESSAN_PP_EXPAND2(TESSAN_PP_EXPAND2(TESSAN_PP_EXPAND2(__VA_ARGS__))))
#define TESSAN_PP_EXPAND2(...)                                                                               \
    TESSAN_PP_EXPAND3(TESSAN_PP_EXPAND3(TESSAN_PP_EXPAND3(TESSAN_PP_EXPAND3(__VA_ARGS__))))
#define TESSAN_PP_EXPAND3(...) __VA_ARGS__

// f(item) for every item, separated by commas.
#define TESSAN_PP_MAP(f, ...) __VA_OPT__(TESSAN_PP_EXPAND(TESSAN_PP_MAP_STEP(f, __VA_ARGS__)))
#define TESSAN_PP_MAP_STEP(f, item, ...)                                                                     \
    f(item) __VA_OPT__(, TESSAN_PP_MAP_AGAIN TESSAN_PP_PARENS(f, __VA_ARGS__))
#define TESSAN_PP_MAP_AGAIN() TESSAN_PP_MAP_STEP
#define TESSAN_PP_PARENS ()

#define TESSAN_PARAMETERS(...) TESSAN_PP_MAP(TESSAN_PP_DECLARATION, __VA_ARGS__)
#define TESSAN_ARGUMENTS(...) TESSAN_PP_MAP(TESSAN_PP_NAME, __VA_ARGS__)
