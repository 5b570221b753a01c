// A loadable module that stands in for the wizard's resource library in tests.
extern "C" int TestWizardResourcesMarker() { return 1; }
