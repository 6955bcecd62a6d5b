import { describe, expect, it, vi } from 'vitest';
import { ChannelInbox, type ChannelPayload } from './channel-inbox';

function collect(payloads: ChannelPayload[]) {
  const seen: unknown[] = [];
  const onEnd = vi.fn(() => seen.push('<end>'));
  const inbox = new ChannelInbox((message) => seen.push(message), onEnd);
  const ended = payloads.map((payload) => inbox.receive(payload));
  return { seen, onEnd, ended };
}

describe('ChannelInbox', () => {
  it.each<[string, ChannelPayload[], unknown[]]>([
    [
      'in order',
      [
        { index: 0, message: 'a' },
        { index: 1, message: 'b' },
        { index: 2, end: true },
      ],
      ['a', 'b', '<end>'],
    ],
    [
      'out of order, end first',
      [
        { index: 2, end: true },
        { index: 1, message: 'b' },
        { index: 0, message: 'a' },
      ],
      ['a', 'b', '<end>'],
    ],
    [
      'a repeated or late payload is dropped',
      [
        { index: 0, message: 'a' },
        { index: 0, message: 'again' },
        { index: 1, end: true },
        { index: 2, message: 'after end' },
      ],
      ['a', '<end>'],
    ],
  ])('delivers %s', (_name, payloads, expected) => {
    const { seen, onEnd } = collect(payloads);
    expect(seen).toEqual(expected);
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it('reports the end only once it is delivered, not when it arrives', () => {
    const { ended } = collect([
      { index: 1, end: true },
      { index: 0, message: 'a' },
    ]);
    expect(ended).toEqual([false, true]);
  });

  it('keeps delivering after a handler throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    const inbox = new ChannelInbox((message) => {
      if (message === 'bad') throw new Error('handler broke');
      seen.push(message);
    });
    inbox.receive({ index: 1, message: 'after' });
    inbox.receive({ index: 0, message: 'bad' });
    expect(seen).toEqual(['after']);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });
});
