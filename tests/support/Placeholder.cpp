// Shared fixtures for the test programs live in this folder.
