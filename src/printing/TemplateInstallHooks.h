#pragma once
// Lets the database module, which sits below printing, read and stamp template
// headers when it installs the shipped print templates.
void InstallTemplateHeaderHooks();
