// Settings the page stores outside a plug-in come back after a reload: the
// controls show them and the engine plays with them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eachBrowser, start, assertNoErrors } from './helpers.mjs';

eachBrowser((site) => {
  test('settings and the computer keys velocity survive a reload', async () => {
    const page = await site.open();
    await start(page);
    await page.fill('#gVib label[data-k="vib"] input', '0.25');
    await page.click('#types button[data-v="3"]');
    await page.fill('#gOut label[data-k="wet"] input', '0.8');
    const pad = await page.box('#pad');
    await page.mouse.click(pad.x + pad.width * 0.25, pad.y + pad.height / 2);
    const padTitle = await page.getAttribute('#pad', 'title');

    await page.reload();
    assert.equal(await page.inputValue('#gVib label[data-k="vib"] input'), '0.25');
    assert.equal(await page.getAttribute('#types button[data-v="3"]', 'class'), 'inst on');
    assert.equal(await page.textContent('#range'), 'D5 to D7');
    assert.equal(await page.getAttribute('#pad', 'title'), padTitle.replace(/breath \d+%/, 'breath 50%'));
    // The engine gets them at Start, with "legato" and "floor" as every load sets them.
    await start(page);
    const p = await page.evaluate(() => BrezzoBrowser.params());
    assert.deepEqual([p.vib, p.type, p.wet, p.legato, p.floor], [0.25, 3, 0.8, 1, 0.2]);
    await page.close();
    assertNoErrors(page.errors);
  });

  test('unreadable or out-of-range stored settings leave the defaults', async () => {
    const cases = [
      ['not JSON', '{"vib": 0.3'],
      ['not an object', '7'],
      ['wrong types', '{"vib": "0.3", "type": null}'],
    ];
    for (const [name, stored] of cases) {
      const page = await site.open({ init: (s) => localStorage.setItem('ocarina-settings-v1', s), arg: stored });
      assert.equal(await page.inputValue('#gVib label[data-k="vib"] input'), '0.15', name);
      assert.equal(await page.getAttribute('#types button[data-v="0"]', 'class'), 'inst on', name);
      await page.close();
      assertNoErrors(page.errors);
    }
    // A number past its range is limited, as a slider would limit it.
    const page = await site.open({ init: () => localStorage.setItem('ocarina-settings-v1', '{"tuneA": 900}') });
    assert.equal(await page.evaluate(() => BrezzoBrowser.params().tuneA), 466);
    await page.close();
  });
});
