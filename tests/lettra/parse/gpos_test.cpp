#include "lettra/parse/gpos.h"

#include <gtest/gtest.h>

#include "tests/lettra/parse/layout_test_util.h"

namespace parse {
namespace {
}  // namespace
}  // namespace parse
