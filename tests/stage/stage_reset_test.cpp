// The stage reset: the alternate file closed with its end-of-file byte and its switch
// off, pending input fields gone, and everything else left as it was.
#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"

namespace wos::test {
namespace {

using StageReset = ConsoleTest;

TEST_F(StageReset, ClosesTheAlternateFileOnlyAndKeepsTheOtherSettings) {
  SET(kSetConsole, false);
  SET(kSetExclusive, false);
  SET(kSetAlternateFile, Text("alt"));
  SET(kSetAlternate, true);
  SET(kSetPrinterFile, Text("prn.dat"));
  SET(kSetPrinter, true);
  QOUT("a");
  Text v = "N";
  GET(v, "v");
  stage_reset();
  EXPECT_EQ(read_file("alt.txt"), "\r\na\x1A");
  EXPECT_FALSE(settings().alternate);
  EXPECT_TRUE(settings().printer);
  EXPECT_FALSE(settings().console);
  EXPECT_FALSE(settings().exclusive);
  QOUT("b");  // the printer file is still open
  press({'y'});
  EXPECT_FALSE(READMODAL());  // no pending field
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(SELECT(), 1);
  SET(kSetPrinterFile, Text(""));
  EXPECT_EQ(read_file("prn.dat"), "\r\na\r\nb");
  stage_reset();  // a second reset writes no second end-of-file byte
  EXPECT_EQ(read_file("alt.txt"), "\r\na\x1A");
}

}  // namespace
}  // namespace wos::test
