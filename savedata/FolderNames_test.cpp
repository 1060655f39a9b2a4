// Which names are saves, and which are backup folders.
#include "savedata/FolderNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderNames, SavesByTheirEndingInAnyCase) {
  for (const char* name : {"a.ini", "A.INI", "slot1.sav", ".sav", "quick.CmSave", "x.ini.sav"}) {
    EXPECT_TRUE(IsSaveName(name)) << name;
  }
  for (const char* name : {"a.inix", "a.sa", "sav", "a.sav.bak", "a.cmsav", "", "~a.tmp"}) {
    EXPECT_FALSE(IsSaveName(name)) << name;
  }
  EXPECT_TRUE(MatchesSavePattern("b.SAV", "*.sav"));
  EXPECT_FALSE(MatchesSavePattern("b.ini", "*.sav"));
}

TEST(FolderNames, BackupNamesAndTheirNumbers) {
  EXPECT_EQ(BackupName(kFirstBackupNumber), "Backup01");
  EXPECT_EQ(BackupName(kLastBackupNumber), "Backup99");
  EXPECT_EQ(BackupName(0), "Backup00");
  for (int number = 0; number <= kLastBackupNumber; ++number) {
    EXPECT_EQ(BackupNumber(BackupName(number)), number);
  }
  for (const char* name :
       {"Backup1", "Backup001", "Backup0a", "Backup01x", "XBackup01", "", "Backup"}) {
    EXPECT_EQ(BackupNumber(name), std::nullopt) << name;
    EXPECT_EQ(BackupNumber(name, true), std::nullopt) << name;
  }
  // The prefix's letter case counts only where it is asked not to.
  EXPECT_EQ(BackupNumber("backup05"), std::nullopt);
  EXPECT_EQ(BackupNumber("bACKUP05", true), 5);
  // A run makes 01 to 99; a Backup00 is one made by hand.
  EXPECT_TRUE(IsMadeBackupName("Backup01"));
  EXPECT_TRUE(IsMadeBackupName("Backup99"));
  EXPECT_FALSE(IsMadeBackupName("Backup00"));
  EXPECT_FALSE(IsMadeBackupName("backup01"));
}

}  // namespace
