// An interface that the module declares for the client's own code: the client implements
// and calls it; nothing in the module creates, derives from or calls it. The module fixes
// only that there are 44 operations, all pure, in this order before the destructor; what
// each one does, and its real signature, is defined by the client, so they carry neutral
// names here.
#pragma once

#include "zrn/export.h"

class ZRN_API PlatformSpecificInfoFunctions {
 public:
  PlatformSpecificInfoFunctions();
  // Neither copies anything: the class has no data.
  PlatformSpecificInfoFunctions(const PlatformSpecificInfoFunctions& other);
  PlatformSpecificInfoFunctions& operator=(const PlatformSpecificInfoFunctions& other);

  virtual void operation_01() = 0;
  virtual void operation_02() = 0;
  virtual void operation_03() = 0;
  virtual void operation_04() = 0;
  virtual void operation_05() = 0;
  virtual void operation_06() = 0;
  virtual void operation_07() = 0;
  virtual void operation_08() = 0;
  virtual void operation_09() = 0;
  virtual void operation_10() = 0;
  virtual void operation_11() = 0;
  virtual void operation_12() = 0;
  virtual void operation_13() = 0;
  virtual void operation_14() = 0;
  virtual void operation_15() = 0;
  virtual void operation_16() = 0;
  virtual void operation_17() = 0;
  virtual void operation_18() = 0;
  virtual void operation_19() = 0;
  virtual void operation_20() = 0;
  virtual void operation_21() = 0;
  virtual void operation_22() = 0;
  virtual void operation_23() = 0;
  virtual void operation_24() = 0;
  virtual void operation_25() = 0;
  virtual void operation_26() = 0;
  virtual void operation_27() = 0;
  virtual void operation_28() = 0;
  virtual void operation_29() = 0;
  virtual void operation_30() = 0;
  virtual void operation_31() = 0;
  virtual void operation_32() = 0;
  virtual void operation_33() = 0;
  virtual void operation_34() = 0;
  virtual void operation_35() = 0;
  virtual void operation_36() = 0;
  virtual void operation_37() = 0;
  virtual void operation_38() = 0;
  virtual void operation_39() = 0;
  virtual void operation_40() = 0;
  virtual void operation_41() = 0;
  virtual void operation_42() = 0;
  virtual void operation_43() = 0;
  virtual void operation_44() = 0;

  virtual ~PlatformSpecificInfoFunctions();
};
