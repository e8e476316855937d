/*
 * These tests check the GlobalAlloc family: a fixed block's handle is its address and has no lock
 * count, while a moveable block has a separate handle and counts its locks. GlobalUnlock returns 0
 * both when the last lock goes and when it fails, so the tests read GetLastError to tell them
 * apart.
 */
#include <orv/platform/win32_global.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Win32Global, FixedBlocksAreTheirOwnAddress) {
  win32::HGLOBAL h = win32::GlobalAlloc(win32::GPTR, 100);
  ASSERT_NE(h, nullptr);
  void* p = win32::GlobalLock(h);
  EXPECT_EQ(p, static_cast<void*>(h));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(p)[i], 0);
  EXPECT_EQ(win32::GlobalSize(h), 100u);
  // Plants an old error so that ERROR_SUCCESS below shows GlobalUnlock reset it.
  win32::SetLastError(win32::ERROR_INVALID_DATA);
  EXPECT_EQ(win32::GlobalUnlock(h), 0);  // a fixed block is never locked
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SUCCESS);
  EXPECT_EQ(win32::GlobalFree(h), nullptr);
}

TEST(Win32Global, MoveableBlocksCountTheirLocks) {
  win32::HGLOBAL h = win32::GlobalAlloc(win32::GMEM_MOVEABLE | win32::GMEM_DDESHARE, 16);
  ASSERT_NE(h, nullptr);
  void* p = win32::GlobalLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, static_cast<void*>(h));
  std::memset(p, 7, 16);
  // The count is now 2, so two unlocks are needed to bring it to 0.
  EXPECT_EQ(win32::GlobalLock(h), p);    // the bytes never move
  EXPECT_EQ(win32::GlobalUnlock(h), 1);  // still locked once
  EXPECT_EQ(win32::GlobalUnlock(h), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SUCCESS);
  EXPECT_EQ(win32::GlobalUnlock(h), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_NOT_LOCKED);
  // The contents outlast the unlocked state. This lock is left in place for the GlobalFree below.
  EXPECT_EQ(static_cast<unsigned char*>(win32::GlobalLock(h))[15], 7);
  EXPECT_EQ(win32::GlobalFree(h), nullptr);  // a locked block is freed too
  EXPECT_EQ(win32::GlobalLock(h), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

TEST(Win32Global, UnknownHandlesAndFlagsFail) {
  win32::HGLOBAL bogus = reinterpret_cast<win32::HGLOBAL>(0x1234560);
  EXPECT_EQ(win32::GlobalSize(bogus), 0u);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  // GlobalFree reports failure by returning the handle it was given; null means success.
  EXPECT_EQ(win32::GlobalFree(bogus), bogus);
  EXPECT_EQ(win32::GlobalFree(nullptr), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::GlobalUnlock(bogus), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::GlobalAlloc(0x0100, 8), nullptr);  // a discardable block is not modelled
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // A size of 0 still yields a real handle that has to be freed.
  win32::HGLOBAL empty = win32::GlobalAlloc(win32::GHND, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(win32::GlobalSize(empty), 0u);
  EXPECT_EQ(win32::GlobalFree(empty), nullptr);
}

}  // namespace
