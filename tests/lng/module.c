/* Resource-only language modules for the tests: no code of them is ever run. */
int QoxLanguageModuleStub;
