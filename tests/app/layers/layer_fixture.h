#pragma once
// A fixture for layer tests that work on one document: the library is reset
// around every test and `doc` is a fresh document of the built-in units and
// defaults.
#include <gtest/gtest.h>

#include <memory>

#include "layer_test_support.h"

class LayerDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    doc = MakeTestDocument();
  }
  void TearDown() override {
    doc.reset();
    ResetLayerLibrary();
  }
  std::unique_ptr<LayerDocument> doc;
};
