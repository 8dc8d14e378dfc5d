// One server and one headless browser for a whole test file, handed over once they are up and
// closed after the file's last test.
import { before, after } from 'node:test';
import { startServer, launch } from './lib.mjs';

export function sharedBrowser(receive) {
  let shared;
  before(async () => {
    shared = { ...(await startServer()), browser: await launch() };
    receive(shared);
  });
  after(async () => {
    await shared.browser.close();
    shared.server.close();
  });
}
